// The embedded web view on our container, with the test control standing in for the system's
// web browser (the web browser class is treated as the test control for the test's length).
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser_recorder.h"
#include "framework/window.h"
#include "som_html_page.h"
#include "som_html_view.h"
#include "test_web_control.h"

namespace {

using namespace norr_test;

// Stands in for the owner of the view and keeps both parameters of each failure message, so tests
// can check the number of reports and their content.
class ParentWindow : public CWindowImplBase {
public:
    MSG_MAP_BEGIN()
    ON_MESSAGE(WM_SOM_WEB_PAGE_FAILED, OnPageFailed)
    MSG_MAP_END()

    LRESULT OnPageFailed(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        failures.push_back({wParam, lParam});
        return 0;
    }
    std::vector<std::pair<WPARAM, LPARAM>> failures;
};

// Empties the queue, then sleeps 10 ms, ten times over by default. Messages that arrive after the
// queue ran empty are picked up in a later round, so a call takes at least about 100 ms.
void Pump(int rounds = 10)
{
    MSG msg;
    for (int i = 0; i < rounds; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

std::string ToUtf8(const std::wstring& text)
{
    return std::string(text.begin(), text.end());  // the addresses here are ASCII
}

// In the parent's client coordinates, 640 wide and 245 high.
constexpr RECT kArea = {20, 56, 660, 301};

class WebViewTest : public ::testing::Test {
protected:
    // The thread needs COM before any control is created, so this runs once ahead of all tests in
    // the suite.
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against the system's own
        // browser when the registration didn't work.
        ASSERT_TRUE(m_registration.IsRegistered());
        const RECT rc = {40, 40, 720, 400};
        ASSERT_TRUE(m_parent.Create(nullptr, rc, L"web view test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    }
    HWND CreateView(const wchar_t* pszName = L"about:blank")
    {
        // The window name selects what is hosted: an address to open, or a class id as in
        // WithoutABrowserTheViewStaysEmpty. The last argument comes back as the flags from
        // GetHostInfo.
        return m_view.Create(nullptr, pszName, m_parent, kArea, 0, 0, 0, nullptr, 0x24009f);
    }
    IWebBrowser2* Browser()
    {
        IWebBrowser2* pBrowser = nullptr;
        // The reference belongs to the caller, who must release it. The pointer stays null when
        // the view holds no control.
        m_view.QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&pBrowser));
        return pBrowser;
    }

    // Declared first and so destroyed last: the view and its parent are gone before the browser
    // class stops being treated as the test control.
    CTestWebControlRegistration m_registration{true};
    ParentWindow m_parent;
    CSomHtmlView m_view;
};

TEST_F(WebViewTest, CreatesTheBrowserSilentSubscribedAndWithoutContextMenu)
{
    HWND hWnd = CreateView();
    ASSERT_TRUE(hWnd);
    // Only the upper half is compared, which holds the general window styles; the lower half is
    // specific to the window class.
    EXPECT_EQ(0x56000000u, static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE)) & 0xFFFF0000u);
    Pump();
    const TestWebControlRecord record = GetTestWebControlRecord();
    EXPECT_EQ(1, record.nInstances);
    EXPECT_EQ(1, record.nSilent);
    EXPECT_EQ(1, record.nSinks);
    EXPECT_EQ(1, record.nNavigations);
    EXPECT_STREQ(L"about:blank", record.szLastNavigation);

    IOleClientSite* pSite = GetTestWebControlSite();
    ASSERT_NE(nullptr, pSite);
    IDocHostUIHandler* pHandler = nullptr;
    ASSERT_EQ(S_OK, pSite->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&pHandler)));
    POINT pt = {10, 10};
    // S_OK tells the browser that the host dealt with the menu, so it doesn't show its own.
    EXPECT_EQ(S_OK, pHandler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &pt, nullptr, nullptr));  // none shown
    DOCHOSTUIINFO info = {sizeof(info)};
    ASSERT_EQ(S_OK, pHandler->GetHostInfo(&info));
    EXPECT_EQ(0x24009fu, info.dwFlags);
    IDispatch* pExternal = nullptr;
    EXPECT_EQ(S_FALSE, pHandler->GetExternal(&pExternal));
    // Both references are given back before the window is destroyed, so the test itself doesn't
    // keep the site alive during the teardown counted below.
    pHandler->Release();
    pSite->Release();

    m_view.DestroyWindow();
    // Destroying the window must end the event subscription as well as free the control.
    EXPECT_EQ(0, GetTestWebControlRecord().nSinks);
    EXPECT_EQ(0, GetTestWebControlRecord().nInstances);
}

TEST_F(WebViewTest, CompletedPageLosesDragAndDrop)
{
    ASSERT_TRUE(CreateView());
    m_view.Navigate(L"http://127.0.0.1:9/page");
    Pump();
    const TestWebControlRecord record = GetTestWebControlRecord();
    // The first navigation is the about:blank that CreateView asks for, the second is the page.
    EXPECT_EQ(2, record.nNavigations);
    EXPECT_STREQ(L"http://127.0.0.1:9/page", record.szLastNavigation);
    EXPECT_EQ(1, record.nDragStartSet);
    EXPECT_EQ(VT_I2, record.vtDragStart);
    EXPECT_EQ(0, record.nDragStartValue);
    EXPECT_EQ(2, record.nScripts);  // once for about:blank, once for the page
    EXPECT_STREQ(kDisableDragScript, record.szLastScript);
    EXPECT_STREQ(L"javascript", record.szLastScriptLanguage);
    EXPECT_TRUE(m_parent.failures.empty());

    IWebBrowser2* pBrowser = Browser();
    ASSERT_NE(nullptr, pBrowser);
    READYSTATE state = READYSTATE_UNINITIALIZED;
    pBrowser->get_ReadyState(&state);
    EXPECT_EQ(READYSTATE_COMPLETE, state);
    pBrowser->Release();
}

TEST_F(WebViewTest, NavigationErrorTellsTheParent)
{
    ASSERT_TRUE(CreateView());
    // Adjacent literals are joined, so the mark becomes the end of the address and makes the test
    // control report a failed navigation.
    m_view.Navigate(L"http://127.0.0.1:9/" NORR_TEST_FAILING_ADDRESS_MARK);
    Pump();
    ASSERT_EQ(1u, m_parent.failures.size());
    EXPECT_EQ(0u, m_parent.failures[0].first);
    EXPECT_EQ(0, m_parent.failures[0].second);
}

TEST_F(WebViewTest, NewWindowsAreCancelledAndOnlyWebAddressesOpenInTheBrowser)
{
    CBrowserRecorder browser;
    ASSERT_TRUE(CreateView());
    Pump();
    // Programs named by the page, the recorder among them, are never started.
    const std::wstring program = CBrowserRecorder::ProgramPath();
    std::wstring programUrl = L"file:///" + program;
    std::replace(programUrl.begin(), programUrl.end(), L'\\', L'/');
    const std::wstring refused[] = {
        program, programUrl, L"javascript:alert(1)", L"\\\\server\\share\\setup.exe", L"",
    };
    for (const std::wstring& address : refused)
        EXPECT_EQ(VARIANT_TRUE, FireTestWebControlEvent(DISPID_NEWWINDOW3, address)) << ToUtf8(address);
    EXPECT_EQ(VARIANT_TRUE, FireTestWebControlEvent(DISPID_NEWWINDOW3, L"https://example.test/b"));
    EXPECT_EQ(VARIANT_TRUE, FireTestWebControlEvent(DISPID_NEWWINDOW3, L"http://example.test/a?x=1"));

    browser.WaitForOpened(2);
    ASSERT_TRUE(CBrowserRecorder::WaitUntilNoneRuns());
    std::vector<std::string> opened = browser.Opened();
    ASSERT_EQ(2u, opened.size());
    std::sort(opened.begin(), opened.end());
    EXPECT_NE(std::string::npos, opened[0].find("http://example.test/a?x=1")) << opened[0];
    EXPECT_NE(std::string::npos, opened[1].find("https://example.test/b")) << opened[1];
    EXPECT_EQ(1, GetTestWebControlRecord().nNavigations);  // the view itself went nowhere
}

TEST_F(WebViewTest, OtherEventsChangeNothing)
{
    ASSERT_TRUE(CreateView());
    Pump();
    const TestWebControlRecord before = GetTestWebControlRecord();
    // The cancel flag stays false, so an ordinary navigation in the view isn't stopped.
    EXPECT_EQ(VARIANT_FALSE, FireTestWebControlEvent(DISPID_BEFORENAVIGATE2, L"http://example.test/"));
    EXPECT_EQ(VARIANT_FALSE, FireTestWebControlEvent(DISPID_COMMANDSTATECHANGE, L""));
    Pump();
    const TestWebControlRecord after = GetTestWebControlRecord();
    EXPECT_EQ(before.nNavigations, after.nNavigations);
    EXPECT_EQ(before.nScripts, after.nScripts);
    EXPECT_TRUE(m_parent.failures.empty());
}

TEST_F(WebViewTest, FocusMovesIntoThePage)
{
    ASSERT_TRUE(CreateView());
    Pump();
    // The focus goes to the container window, which has to pass it on to the control exactly once.
    SetFocus(m_view);
    EXPECT_EQ(1, GetTestWebControlRecord().nFocusCalls);
}

TEST_F(WebViewTest, WithoutABrowserTheViewStaysEmpty)
{
    // No control can be created from this class id. The window must still come up, and Navigate
    // must do nothing, without reporting a failure to the parent.
    HWND hWnd = CreateView(L"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    ASSERT_TRUE(hWnd);  // the window exists, empty
    EXPECT_EQ(nullptr, Browser());
    m_view.Navigate(L"http://example.test/");
    Pump();
    EXPECT_EQ(0, GetTestWebControlRecord().nInstances);
    EXPECT_TRUE(m_parent.failures.empty());
}

TEST_F(WebViewTest, ElementInterfacePlacesAndShowsTheWindow)
{
    ASSERT_TRUE(CreateView());
    ISomUIElement& element = m_view;
    RECT rc;
    element.GetRect(&rc);
    EXPECT_EQ(kArea.left, rc.left);
    EXPECT_EQ(kArea.top, rc.top);
    // Move takes a position and a size while GetRect reports edges, so the right edge is 5 + 300 =
    // 305. GetClientRect starts at zero and gives the plain size.
    element.Move(5, 6, 300, 200);
    element.GetRect(&rc);
    EXPECT_EQ((RECT{5, 6, 305, 206}).right, rc.right);
    element.GetClientRect(&rc);
    EXPECT_EQ(300, rc.right);
    EXPECT_EQ(200, rc.bottom);
    element.Show(FALSE);
    EXPECT_FALSE(IsWindowVisible(m_view));
    element.Show(TRUE);
    EXPECT_TRUE(IsWindowVisible(m_view));
    // Destroying through the interface must free the hosted control just as DestroyWindow does.
    EXPECT_TRUE(element.Destroy());
    EXPECT_EQ(0, GetTestWebControlRecord().nInstances);
}

}  // namespace
