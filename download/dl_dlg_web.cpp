// TEMPORARY stand-in until the web view lands: the web area shows the window's background.
// Replaced wholesale by the hall engineer.
#include "download/dl_dlg.h"

void CSomHtmlViewDeleter::operator()(CSomHtmlView*) const {}
void CDefaultWebWndDeleter::operator()(CDefaultWebWnd*) const {}

void CDLDlg::CreateWebArea() {}
void CDLDlg::OnWebReadyTimer() { KillTimer(m_hWnd, kTimerWebReady); }
void CDLDlg::OnWebViewFailed() { ShowDefaultWebWindow(true); }
void CDLDlg::ShowDefaultWebWindow(bool bShow) {}
