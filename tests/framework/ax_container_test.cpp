// Our ActiveX container with the test control: creation by class id, ProgID and address,
// in-place activation in the host window, ambient properties, the page-host settings and
// the event sink.
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <vector>

#include "framework/ax_event_sink.h"
#include "framework/ax_host_window.h"
#include "test_web_control.h"

namespace {

using namespace norr_test;

// An empty message map is enough, as this window just serves as parent for the hosts.
class TopWindow : public CWindowImplBase {
 public:
  MSG_MAP_BEGIN()
  MSG_MAP_END()
};

class AxContainerTest : public ::testing::Test {
 protected:
  // ActiveX controls need a single-threaded apartment, which CoInitialize sets up on the test
  // thread. It runs before the first fixture object, and so before the registration member, is
  // built.
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against an
    // unregistered control.
    ASSERT_TRUE(m_registration.IsRegistered());
    const RECT rc = {50, 50, 450, 350};
    ASSERT_TRUE(m_top.Create(nullptr, rc, L"container test", WS_POPUP | WS_VISIBLE));
  }

  // The window name tells the host what to create: a class id, a ProgID or an address. The
  // rectangle gives a host of 310 - 10 = 300 by 220 - 20 = 200 pixels, the numbers the size checks
  // rely on.
  HWND CreateHost(CAxHostWindow& host, const wchar_t* name) {
    const RECT rc = {10, 20, 310, 220};
    return host.Create(m_top, rc, name, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
  }

  static void Pump() {
    MSG msg;
    for (int i = 0; i < 5; ++i) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
  }

  // Declared before m_top, so it is destroyed after it and the registration outlasts the parent
  // window.
  CTestWebControlRegistration m_registration{true};
  TopWindow m_top;
};

// Narrows character by character, which is enough for the ASCII class names used here.
std::string ToString(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring ClsidText() {
  wchar_t text[64] = {};
  // The text form with braces takes 38 characters and a terminator, well within 64.
  StringFromGUID2(CLSID_NorrTestWebControl, text, 64);
  return text;
}

TEST_F(AxContainerTest, HostsTheNamedControlInPlaceOverTheClientArea) {
  // Both spellings name the same class, so the whole sequence must give the same results for each.
  for (const std::wstring& name : {ClsidText(), std::wstring(NORR_TEST_WEB_CONTROL_PROGID)}) {
    SCOPED_TRACE(ToString(name));
    CAxHostWindow host;
    ASSERT_TRUE(CreateHost(host, name.c_str()));
    const TestWebControlRecord record = GetTestWebControlRecord();
    EXPECT_EQ(1, record.nInstances);
    EXPECT_EQ(static_cast<HWND>(host), record.hWndParent);
    ASSERT_TRUE(IsWindow(record.hWnd));
    RECT rc;
    // These are screen coordinates, so the checks compare width and height and not the position.
    GetWindowRect(record.hWnd, &rc);
    EXPECT_EQ(300, rc.right - rc.left);
    EXPECT_EQ(200, rc.bottom - rc.top);
    EXPECT_EQ(0, record.nNavigations);  // a control named by its class is not sent anywhere

    // The control follows the host's size.
    SetWindowPos(host, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
    // The host has no border, so its client area, and with it the control, is the full 200 by 100.
    GetWindowRect(record.hWnd, &rc);
    EXPECT_EQ(200, rc.right - rc.left);
    EXPECT_EQ(100, rc.bottom - rc.top);

    IWebBrowser2* browser = nullptr;
    ASSERT_EQ(S_OK, host.QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)));
    // QueryControl hands out a counted reference. If it were kept, the control would outlive
    // DestroyWindow and the instance count below could not drop to 0.
    browser->Release();

    host.DestroyWindow();
    EXPECT_EQ(0, GetTestWebControlRecord().nInstances);  // closed and let go
  }
}

TEST_F(AxContainerTest, AnAddressCreatesTheWebBrowserAndSendsItThere) {
  CAxHostWindow host;
  // Neither a class id nor a ProgID, so the host must pick the browser class itself and pass the
  // text on as the address, unlike the class names above, which cause no navigation.
  ASSERT_TRUE(CreateHost(host, L"http://127.0.0.1:9/page"));
  const TestWebControlRecord record = GetTestWebControlRecord();
  EXPECT_EQ(1, record.nInstances);  // the web browser class, treated as the test control
  EXPECT_EQ(1, record.nNavigations);
  EXPECT_STREQ(L"http://127.0.0.1:9/page", record.szLastNavigation);
}

TEST_F(AxContainerTest, UnknownClassLeavesAnEmptyHost) {
  CAxHostWindow host;
  // Creating the window succeeds although no control can be made; the failure shows up in
  // QueryControl, which must also leave the pointer null.
  ASSERT_TRUE(CreateHost(host, L"{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  void* control = nullptr;
  EXPECT_TRUE(FAILED(host.QueryControl(IID_IUnknown, &control)));
  EXPECT_EQ(nullptr, control);
  EXPECT_EQ(0, GetTestWebControlRecord().nInstances);
}

TEST_F(AxContainerTest, SiteOffersAmbientPropertiesAndThePageHostSettings) {
  CAxHostWindow host;
  ASSERT_TRUE(CreateHost(host, ClsidText().c_str()));
  // The site is the host's side of the connection. The test queries it as a control would, and
  // releases it at the end.
  IOleClientSite* site = GetTestWebControlSite();
  ASSERT_NE(nullptr, site);

  IDispatch* ambient = nullptr;
  ASSERT_EQ(S_OK, site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)));
  // Reading a property takes no arguments, but Invoke still needs a parameter block.
  DISPPARAMS none = {};
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(S_OK, ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET,
                                  &none, &value, nullptr, nullptr));
  // The type is checked first because V_BOOL reads a union member that means something only for
  // VT_BOOL.
  EXPECT_EQ(VT_BOOL, V_VT(&value));
  EXPECT_EQ(VARIANT_TRUE, V_BOOL(&value));
  ambient->Release();

  IDocHostUIHandler* handler = nullptr;
  ASSERT_EQ(S_OK, site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&handler)));
  IAxAmbientSettings* settings = host.GetAmbientSettings();
  ASSERT_NE(nullptr, settings);
  POINT pt = {5, 5};
  // S_FALSE lets the browser show its own menu, the behaviour before any setting is made; S_OK
  // says the host has dealt with it, so no menu appears.
  EXPECT_EQ(S_FALSE, handler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &pt, nullptr, nullptr));
  settings->SetAllowContextMenu(false);
  EXPECT_EQ(S_OK, handler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &pt, nullptr, nullptr));

  settings->SetDocHostFlags(0x24009f);
  // The first member is the structure's size, which the caller fills in before GetHostInfo.
  DOCHOSTUIINFO info = {sizeof(info)};
  EXPECT_EQ(S_OK, handler->GetHostInfo(&info));
  EXPECT_EQ(0x24009fu, info.dwFlags);

  // Starts as a non-null dummy to prove that GetExternal itself clears the pointer when no object
  // is set.
  IDispatch* external = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(S_FALSE, handler->GetExternal(&external));
  EXPECT_EQ(nullptr, external);
  settings->SetExternalDispatch(ambient);  // any object will do; the site holds it
  EXPECT_EQ(S_OK, handler->GetExternal(&external));
  EXPECT_EQ(ambient, external);
  external->Release();
  settings->SetExternalDispatch(nullptr);
  // Clearing the object brings back the answer given before one was set.
  EXPECT_EQ(S_FALSE, handler->GetExternal(&external));

  handler->Release();
  site->Release();
}

// Notes each event's id and argument count at the same index of two vectors, and answers
// NewWindow3 by cancelling it, which shows that a handler's change travels back to the control.
class RecordingHandler : public IAxEventHandler {
 public:
  void OnAxEvent(DISPID dispId, DISPPARAMS* pParams) override {
    ids.push_back(dispId);
    argCounts.push_back(pParams->cArgs);
    // DISPPARAMS holds arguments in reverse order. Cancel is the second of NewWindow3's five, so
    // it sits at index 5 - 1 - 1 = 3. The type check makes sure it is a BOOL by reference before
    // it is written through.
    if (dispId == DISPID_NEWWINDOW3 && pParams->cArgs == 5 &&
        V_VT(&pParams->rgvarg[3]) == (VT_BYREF | VT_BOOL))
      *V_BOOLREF(&pParams->rgvarg[3]) = VARIANT_TRUE;
  }
  std::vector<DISPID> ids;
  std::vector<UINT> argCounts;
};

TEST_F(AxContainerTest, SinkReceivesTheControlsEventsWhileSubscribed) {
  CAxHostWindow host;
  ASSERT_TRUE(CreateHost(host, ClsidText().c_str()));
  IUnknown* control = nullptr;
  ASSERT_EQ(S_OK, host.QueryControl(IID_IUnknown, reinterpret_cast<void**>(&control)));
  RecordingHandler handler;
  CAxEventSink* sink = CAxEventSink::CreateInstance(&handler, DIID_DWebBrowserEvents2);
  // Connects the sink to the control's event source; the control then counts one sink.
  ASSERT_EQ(S_OK, sink->Advise(control));
  EXPECT_EQ(1, GetTestWebControlRecord().nSinks);

  EXPECT_EQ(VARIANT_FALSE, FireTestWebControlEvent(DISPID_NAVIGATECOMPLETE2, L"http://a/"));
  // VARIANT_TRUE is the Cancel value set by the handler. NavigateComplete2 above has no such
  // argument, and its handler call changes nothing.
  EXPECT_EQ(VARIANT_TRUE, FireTestWebControlEvent(DISPID_NEWWINDOW3, L"http://b/"));
  EXPECT_EQ((std::vector<DISPID>{DISPID_NAVIGATECOMPLETE2, DISPID_NEWWINDOW3}), handler.ids);
  // NavigateComplete2 carries the browser object and the address, NewWindow3 five arguments.
  EXPECT_EQ((std::vector<UINT>{2, 5}), handler.argCounts);

  // Disconnecting comes before the sink's release and before the handler on the stack goes out of
  // scope, so no event can reach a dead handler.
  sink->Unadvise();
  EXPECT_EQ(0, GetTestWebControlRecord().nSinks);
  FireTestWebControlEvent(DISPID_NAVIGATECOMPLETE2, L"http://c/");
  // Still the two events from before; the one fired after Unadvise must not arrive.
  EXPECT_EQ(2u, handler.ids.size());
  sink->Release();
  control->Release();
}

}  // namespace
