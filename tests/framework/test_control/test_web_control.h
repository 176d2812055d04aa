#pragma once
// A test ActiveX control of our own that stands in for the system's web browser control
// (Wine has no HTML engine): it is created in place in a container, implements the web
// browser interface the view uses (navigate, ready state, location, silent, document) and
// the DWebBrowserEvents2 connection point, paints a page of its own, and fires the browser
// events on command. The test process reaches it through the functions below, which look the
// loaded library up at run time.
#include <windows.h>
#include <ole2.h>

#include <string>

// {C2C64F8C-B540-4909-8EDE-2DED938E6550}
static const CLSID CLSID_NorrTestWebControl = {
    0xc2c64f8c, 0xb540, 0x4909, {0x8e, 0xde, 0x2d, 0xed, 0x93, 0x8e, 0x65, 0x50}};
#define NORR_TEST_WEB_CONTROL_PROGID L"NorrTest.WebControl"
#define NORR_TEST_WEB_CONTROL_DLL L"norr_test_web_control.dll"

// Navigations whose address contains this text fail with NavigateError.
#define NORR_TEST_FAILING_ADDRESS_MARK L"navigate_error"

// The control's record of what was done to it (the last control created in the process).
struct TestWebControlRecord {
  int nInstances;           // live control objects
  int nSilent;              // last put_Silent value, -1 before any
  int nNavigations;         // Navigate calls
  wchar_t szLastNavigation[1024];
  int nSinks;               // subscribed event sinks
  int nDragStartSet;        // the document's ondragstart was assigned
  VARTYPE vtDragStart;      // and the type and integer value it was given
  LONG nDragStartValue;
  int nScripts;             // scripts run in the page window
  wchar_t szLastScript[1024];
  wchar_t szLastScriptLanguage[64];
  int nFocusCalls;          // focus() of the page window
  HWND hWnd;                // the control's own window while active in place
  HWND hWndParent;          // the window the container gave it
};

extern "C" {
typedef void(__cdecl* TestControlGetRecordFn)(TestWebControlRecord*);
// Fires one DWebBrowserEvents2 event with the address; returns the Cancel value the sink
// left (VARIANT_FALSE for events without one).
typedef VARIANT_BOOL(__cdecl* TestControlFireFn)(DISPID, const wchar_t*);
// Whether Navigate completes on its own (default) or waits for fired events.
typedef void(__cdecl* TestControlSetAutoCompleteFn)(BOOL);
// The client site the container gave the last control, with a reference for the caller.
typedef IOleClientSite*(__cdecl* TestControlGetSiteFn)();
}

namespace norr_test {

HMODULE TestWebControlModule();
TestWebControlRecord GetTestWebControlRecord();
VARIANT_BOOL FireTestWebControlEvent(DISPID dispId, const std::wstring& address);
void SetTestWebControlAutoComplete(bool bAuto);
IOleClientSite* GetTestWebControlSite();

// Registers the control from the built library (its self-registration) for the life of the
// object, and optionally lets it stand in for the system's web browser class (TreatAs).
class CTestWebControlRegistration {
 public:
  explicit CTestWebControlRegistration(bool bAsWebBrowser);
  ~CTestWebControlRegistration();
  bool IsRegistered() const { return m_bRegistered; }

 private:
  HMODULE m_hModule;  // owned
  bool m_bRegistered = false;
  bool m_bAsWebBrowser;
};

}  // namespace norr_test
