// The test side of the test control: its library is loaded by path, registered by its own
// self-registration, and asked through its exported test functions.
#include <exdisp.h>

#include "test_web_control.h"

namespace norr_test {

namespace {

template <class Fn>
Fn Export(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(TestWebControlModule(), name)));
}

}  // namespace

HMODULE TestWebControlModule() {
  static HMODULE module = LoadLibraryW(NORR_TEST_WEB_CONTROL_PATH);
  return module;
}

TestWebControlRecord GetTestWebControlRecord() {
  TestWebControlRecord record = {};
  if (auto fn = Export<TestControlGetRecordFn>("TestControl_GetRecord")) fn(&record);
  return record;
}

VARIANT_BOOL FireTestWebControlEvent(DISPID dispId, const std::wstring& address) {
  auto fn = Export<TestControlFireFn>("TestControl_Fire");
  return fn ? fn(dispId, address.c_str()) : VARIANT_FALSE;
}

void SetTestWebControlAutoComplete(bool bAuto) {
  if (auto fn = Export<TestControlSetAutoCompleteFn>("TestControl_SetAutoComplete")) fn(bAuto);
}

IOleClientSite* GetTestWebControlSite() {
  auto fn = Export<TestControlGetSiteFn>("TestControl_GetSite");
  return fn ? fn() : nullptr;
}

CTestWebControlRegistration::CTestWebControlRegistration(bool bAsWebBrowser)
    : m_hModule(LoadLibraryW(NORR_TEST_WEB_CONTROL_PATH)), m_bAsWebBrowser(bAsWebBrowser) {
  typedef HRESULT(__stdcall * RegisterFn)();
  auto pfnRegister = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllRegisterServer")));
  m_bRegistered = pfnRegister && SUCCEEDED(pfnRegister());
  if (m_bRegistered && m_bAsWebBrowser)
    m_bRegistered = SUCCEEDED(CoTreatAsClass(CLSID_WebBrowser, CLSID_NorrTestWebControl));
  SetTestWebControlAutoComplete(true);
}

CTestWebControlRegistration::~CTestWebControlRegistration() {
  if (m_bAsWebBrowser) CoTreatAsClass(CLSID_WebBrowser, CLSID_WebBrowser);
  typedef HRESULT(__stdcall * RegisterFn)();
  auto pfnUnregister = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllUnregisterServer")));
  if (pfnUnregister) pfnUnregister();
  // The library stays loaded: controls created from it may still be alive.
}

}  // namespace norr_test
