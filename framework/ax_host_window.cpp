/*
 * Ties the life of a CAxSite to its window's messages. OnCreateHost takes the site's reference and
 * OnDestroyHost gives it back; outside that span m_pSite is null, so the methods here test it
 * first.
 */
#include "framework/ax_host_window.h"

CAxHostWindow::~CAxHostWindow() {
  // The window may outlive nothing of ours: close the control before the object goes.
  if (IsWindow()) DestroyWindow();
  // Does nothing when WM_DESTROY has already cleared m_pSite.
  OnDestroyHost();
}

HRESULT CAxHostWindow::QueryControl(REFIID riid, void** ppv) {
  if (!m_pSite) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return m_pSite->QueryControl(riid, ppv);
}

IAxAmbientSettings* CAxHostWindow::GetAmbientSettings() { return m_pSite; }

BOOL CAxHostWindow::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         LRESULT& lResult) {
  switch (uMsg) {
    case WM_CREATE:
      OnCreateHost(hWnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
      lResult = 0;
      return TRUE;
    case WM_SIZE:
      if (m_pSite) {
        const RECT rc = {0, 0, LOWORD(lParam), HIWORD(lParam)};
        m_pSite->MoveControl(rc);
      }
      return FALSE;
    case WM_DESTROY:
      OnDestroyHost();
      return FALSE;
    case WM_ERASEBKGND:
      // The control paints the whole area; erasing would only flicker.
      if (m_pSite && m_pSite->HasControl()) {
        lResult = 1;
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void CAxHostWindow::OnCreateHost(HWND hWnd, const CREATESTRUCTW* pCreate) {
  if (!m_pSite) m_pSite = CAxSite::CreateInstance();
  const std::wstring name = pCreate && pCreate->lpszName ? pCreate->lpszName : L"";
  // After a failure the site stays, without a control, so GetAmbientSettings still returns it.
  m_hrCreate = name.empty() ? E_INVALIDARG : m_pSite->CreateControl(hWnd, name);
}

void CAxHostWindow::OnDestroyHost() {
  if (!m_pSite) return;
  // Control and site refer to each other; releasing the site without this step could leave both
  // alive.
  m_pSite->DestroyControl();
  m_pSite->Release();
  m_pSite = nullptr;
}
