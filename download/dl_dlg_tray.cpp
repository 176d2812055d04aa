// TEMPORARY stand-in until the tray and quit work lands: closing quits at once. Replaced
// wholesale by the completion engineer.
#include "download/dl_dlg.h"

#include "app/command_ids.h"
#include "config/downloader_config.h"
#include "ui/open_link.h"

void CDLDlg::OnCloseRequest() { PostMessageW(m_hWnd, WM_COMMAND, kCmdQuit, 0); }
void CDLDlg::EnterBackground() { ShowWindow(m_hWnd, SW_HIDE); }
void CDLDlg::RemoveTrayIcon() { ShowWindow(m_hWnd, SW_HIDE); }
LRESULT CDLDlg::OnTrayNotify(WPARAM wParam, LPARAM lParam) { return 0; }

void CDLDlg::BringToFront() {
  if (IsIconic(m_hWnd)) ShowWindow(m_hWnd, SW_RESTORE);
  ShowWindow(m_hWnd, SW_SHOW);
  SetForegroundWindow(m_hWnd);
}

void CDLDlg::QuitDownloader() {
  ShutdownEngine();
  DestroyWindow();
  PostQuitMessage(0);
}

void CDLDlg::OpenFeedbackLink() { OpenWebAddress(GetDownloaderConfig().GetTextPromotionLink()); }
