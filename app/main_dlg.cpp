#include "app/main_dlg.h"

#include <cwchar>

#include "app/key_filter.h"

CMainDlg::CMainDlg(std::wstring classNameGuid) : m_strClassName(std::move(classNameGuid)) {}

std::wstring CMainDlg::GetWndClassName() const {
  return m_strClassName.empty() ? CWindowImplBase::GetWndClassName() : m_strClassName;
}

BOOL CMainDlg::PreTranslateMessage(MSG* pMsg) {
  return IsSwallowedKeyMessage(pMsg->message, pMsg->wParam) ? TRUE : FALSE;
}

LRESULT CMainDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  HBRUSH band = CreateSolidBrush(RGB(0x1e, 0x4e, 0x8c));
  FillRect(dc, &client, band);
  DeleteObject(band);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawTextW(dc, L"正在初始化...", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CMainDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  DestroyWindow();
  return 0;
}

LRESULT CMainDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  PostQuitMessage(0);
  return 0;
}

LRESULT CMainDlg::OnBringToFront(WORD, WORD, HWND, BOOL&) {
  if (IsIconic(m_hWnd)) ShowWindow(m_hWnd, SW_RESTORE);
  ShowWindow(m_hWnd, SW_SHOW);
  SetForegroundWindow(m_hWnd);
  return 0;
}

std::wstring FormatWindowTitle(const std::wstring& gameName) {
  wchar_t title[MAX_PATH];
  std::swprintf(title, MAX_PATH, L"Norr游戏下载器-%ls专版", gameName.c_str());
  return title;
}
