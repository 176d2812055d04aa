// The download window's web area with the test control standing in for the system's web
// browser: the page is revealed once loaded; offline, without a page, with a page that fails
// or without a browser the built-in picture takes its place.
#include <gtest/gtest.h>

#include <exdisp.h>

#include "debug_output_listener.h"
#include "dialogs/prompt_dlg.h"
#include "dl_dlg_fixture.h"
#include "test_server_client.h"
#include "test_web_control.h"
#include "ui/default_web_wnd.h"
#include "ui/som_bitmap.h"
#include "ui/som_html_view.h"

namespace {

using namespace dl_test;
using namespace norr_test;

constexpr RECT kWebArea = {20, 56, 660, 301};

bool g_bOnline = true;
bool TestOnline() { return g_bOnline; }

const std::string kTracePrefix = "[Velomar] Timer - _TIMER_ID_ON_IE_COMPLETE | ";
CDebugOutputListener* g_pTraces = nullptr;  // the readiness timer's debug lines

int TracedCount(const std::string& line) {
  int count = 0;
  for (const std::string& traced : g_pTraces->Lines()) count += traced == line;
  return count;
}

bool Traced(const std::string& line) { return TracedCount(line) > 0; }

// The writer goes on once the line is handed over; the listener's thread files it a moment later.
bool TracedSoon(const std::string& line) {
  for (int i = 0; i < 6000 && !Traced(line); ++i) Sleep(10);
  return Traced(line);
}

// Two periods of the readiness timer (500 ms), counted in the window's own 100 ms ticks: a
// readiness timer still running would have looked again meanwhile.
const int kTwoReadinessPeriods = 12;


class DLDlgWebTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    // Before the first line is written: the channel is looked for only then.
    g_pTraces = new CDebugOutputListener();
  }
  static void TearDownTestSuite() {
    delete g_pTraces;
    g_pTraces = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(m_registration.IsRegistered());
    ASSERT_TRUE(g_pTraces->IsListening());
    g_pTraces->Clear();
    g_bOnline = true;
  }
  void TearDown() override {
    if (m_dlg.IsWindow()) m_dlg.DestroyWindow();
  }

  // Opens the window with the page (and the network state) the test wants.
  bool Open(const std::wstring& page, bool bOnline = true) {
    WindowConfig wc;
    wc.embedLink = page;
    if (!LoadConfig(wc)) return false;
    g_bOnline = bOnline;
    DownloadWindowSeams seams;
    seams.pfnIsOnline = &TestOnline;
    m_dlg.SetSeams(seams);
    RECT rc = {0, 0, 400, 100};
    // As the start panel creates it.
    if (!m_dlg.Create(nullptr, rc, L"Norr游戏下载器-测试游戏专版", WS_POPUP | WS_VISIBLE | WS_SYSMENU))
      return false;
    ShowWindow(m_dlg, SW_SHOW);
    UpdateWindow(m_dlg);
    return true;
  }

  bool ViewVisible() const { return m_dlg.m_pWebView && IsWindowVisible(*m_dlg.m_pWebView); }
  bool FallbackVisible() const {
    return m_dlg.m_pDefaultWeb && m_dlg.m_pDefaultWeb->IsWindow() &&
           IsWindowVisible(*m_dlg.m_pDefaultWeb);
  }
  // Both windows cover exactly the web area.
  void ExpectInWebArea(HWND hWnd) {
    RECT rc;
    GetWindowRect(hWnd, &rc);
    MapWindowPoints(HWND_DESKTOP, m_dlg, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_TRUE(EqualRect(&rc, &kWebArea)) << rc.left << "," << rc.top << "," << rc.right << ","
                                           << rc.bottom;
  }
  // The picture as the fallback draws it, compared with the screen in the web area.
  void ExpectPictureOnScreen(const std::vector<uint32_t>& shot) {
    CSomBitmap picture(kDefaultWebPictureId, 1, SOM_IMAGE_PNG);
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    HBITMAP hBitmap = CreateCompatibleBitmap(hScreen, 640, 245);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    picture.Draw(hMem, 0, 0, 640, 245, 0);
    const POINT samples[] = {{170, 120}, {320, 100}, {30, 30}, {600, 220}};
    for (const POINT& pt : samples) {
      const COLORREF expected = GetPixel(hMem, pt.x, pt.y);
      const uint32_t shown = shot[static_cast<size_t>(kWebArea.top + pt.y) * 679 + kWebArea.left + pt.x];
      EXPECT_EQ(static_cast<uint32_t>(GetRValue(expected)) << 16 | GetGValue(expected) << 8 | GetBValue(expected),
                shown)
          << pt.x << "," << pt.y;
    }
    SelectObject(hMem, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
  }

  CTestWebControlRegistration m_registration{true};
  CDLDlg m_dlg;
};

TEST_F(DLDlgWebTest, PageIsShownInTheWebAreaOnceLoaded) {
  const std::wstring page = ServerUrl(L"/_ok/norr-page");
  ASSERT_TRUE(Open(page));
  // Created hidden; the navigation runs while the readiness timer waits for it.
  ASSERT_TRUE(PumpUntil([&] { return ViewVisible(); }));
  const TestWebControlRecord record = GetTestWebControlRecord();
  EXPECT_EQ(2, record.nNavigations);
  EXPECT_EQ(page, std::wstring(record.szLastNavigation));
  EXPECT_EQ(1, record.nSilent);
  EXPECT_FALSE(FallbackVisible());
  ExpectInWebArea(*m_dlg.m_pWebView);
  EXPECT_TRUE(TracedSoon(kTracePrefix + "URL:" + Utf8(page) + "\n"));
  EXPECT_TRUE(TracedSoon(kTracePrefix + "READYSTATE_COMPLETE --- OK\n"));
  PumpUntilDrawn(m_dlg);
  SaveScreenshot(m_dlg, L"dldlg_web_page");

  // Once shown, the timer is done: the view is not shown again behind the window's back.
  ShowWindow(*m_dlg.m_pWebView, SW_HIDE);
  ASSERT_TRUE(PumpTimerTicks(m_dlg, SOM_TICK_TIMER, kTwoReadinessPeriods));
  EXPECT_FALSE(ViewVisible());
}

TEST_F(DLDlgWebTest, WithoutAPageThePictureIsShownAndNothingNavigates) {
  const struct {
    const char* name;
    std::wstring page;
    bool bOnline;
  } cases[] = {
      {"offline", ServerUrl(L"/_ok/norr-page"), false},
      {"no page", L"", true},
      {"not a web page", L"file:///C:/windows/win.ini", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_pTraces->Clear();
    ASSERT_TRUE(Open(c.page, c.bOnline));
    // The readiness timer has looked twice and found only the blank page.
    ASSERT_TRUE(PumpUntil([] { return TracedCount(kTracePrefix + ">>>\n") >= 2; }));
    EXPECT_TRUE(FallbackVisible());
    EXPECT_FALSE(ViewVisible());
    EXPECT_EQ(1, GetTestWebControlRecord().nNavigations);  // about:blank, never the page
    ExpectInWebArea(*m_dlg.m_pDefaultWeb);
    // The blank page is complete but no page: the timer keeps looking.
    EXPECT_TRUE(TracedSoon(kTracePrefix + "URL:about:blank\n"));
    EXPECT_TRUE(TracedSoon(kTracePrefix + ">>>\n"));
    EXPECT_FALSE(Traced(kTracePrefix + "READYSTATE_COMPLETE --- OK\n"));
    if (!c.bOnline) ExpectPictureOnScreen(SaveScreenshot(m_dlg, L"dldlg_web_fallback"));
    m_dlg.DestroyWindow();
  }
}

// While a prompt holds the window, the picture is still drawn wherever the prompt leaves it
// seen: the prompt opens over it, as the modal runner shows it, then is moved aside. (Over the
// window the prompt covers all of the picture that differs from the frame, which once read as a
// picture gone blank.)
TEST_F(DLDlgWebTest, ThePictureIsDrawnWhileAPromptHoldsTheWindow) {
  ASSERT_TRUE(Open(L""));
  ASSERT_TRUE(PumpUntil([&] { return FallbackVisible(); }));
  ASSERT_TRUE(PumpUntilDrawn(m_dlg));
  CDirErrDlg prompt;
  prompt.SetMessage(L"目录不可用");
  ASSERT_TRUE(prompt.CreatePrompt(m_dlg, L"", true));
  EnableWindow(m_dlg, FALSE);
  ASSERT_TRUE(PumpUntilDrawn(prompt));
  SetWindowPos(prompt, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(PumpUntilDrawn(prompt));
  ASSERT_TRUE(PumpUntilDrawn(m_dlg));
  const std::vector<uint32_t> shot = SaveScreenshot(m_dlg, L"dldlg_web_fallback_prompt_aside");
  prompt.Dismiss();
  EnableWindow(m_dlg, TRUE);
  ExpectPictureOnScreen(shot);
}

TEST_F(DLDlgWebTest, FailedPageGivesWayToThePictureForGood) {
  ASSERT_TRUE(Open(ServerUrl(L"/_ok/" NORR_TEST_FAILING_ADDRESS_MARK)));
  ASSERT_TRUE(PumpUntil([&] { return FallbackVisible(); }));
  // The failed page reports itself complete; it stays behind the picture all the same.
  ASSERT_TRUE(PumpTimerTicks(m_dlg, SOM_TICK_TIMER, kTwoReadinessPeriods));
  EXPECT_FALSE(ViewVisible());
  EXPECT_TRUE(FallbackVisible());
}

TEST_F(DLDlgWebTest, WithoutABrowserThePictureIsShown) {
  // No class behind the web browser: the view stays empty.
  const CLSID kMissing = {0x0badf00d, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78}};
  ASSERT_EQ(S_OK, CoTreatAsClass(CLSID_WebBrowser, kMissing));
  ASSERT_TRUE(Open(ServerUrl(L"/_ok/norr-page")));
  ASSERT_TRUE(PumpUntil([&] { return FallbackVisible(); }));
  EXPECT_FALSE(ViewVisible());
  EXPECT_EQ(0, GetTestWebControlRecord().nInstances);
  EXPECT_TRUE(TracedSoon(kTracePrefix + "Query Failed\n"));
}

TEST_F(DLDlgWebTest, LongAddressIsCutInItsDebugLine) {
  // The configuration holds no address this long; a page can still go to one.
  ASSERT_TRUE(Open(L""));
  m_dlg.m_pWebView->Navigate((ServerUrl(L"/_ok/") + std::wstring(3000, L'a')).c_str());
  ASSERT_TRUE(PumpUntil([&] { return ViewVisible(); }));
  // The channel may pass a long line in pieces.
  std::string traced;
  for (const std::string& piece : g_pTraces->Lines()) traced += piece;
  const std::string start = kTracePrefix + "URL:" + Utf8(ServerUrl(L"/_ok/aaa"));
  const size_t at = traced.find(start);
  ASSERT_NE(std::string::npos, at);
  const size_t end = traced.find('\n', at);
  ASSERT_NE(std::string::npos, end);
  EXPECT_EQ(2047u, end + 1 - at);  // the 2048-character buffer, terminator included
}

}  // namespace
