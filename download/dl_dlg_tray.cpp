// Closing the download window: to the tray or out of the program; the tray icon and its menu;
// bringing the window forward without covering a full-screen program.
#include "download/dl_dlg.h"

#include "config/downloader_config.h"
#include "dialogs/modal_prompt.h"
#include "dialogs/prompt_texts.h"
#include "dialogs/quit_prompt_dlg.h"
#include "download/full_screen.h"
#include "download/tray_icon.h"
#include "framework/command_ids.h"
#include "state/settings.h"
#include "ui/open_link.h"

namespace {

const UINT kProgramIconId = 119;
const UINT kRepositionFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;

void ShowTrayMenu(const CDLDlg& dlg, HWND hWnd) {
  POINT cursor = {};
  GetCursorPos(&cursor);
  HMENU hMenu = CreatePopupMenu();
  if (hMenu == nullptr) return;
  AppendMenuW(hMenu, MF_STRING, kCmdBringToFront, L"打开下载器");
  // Destroyed with the menu that holds it.
  HMENU hLimits = CreatePopupMenu();
  if (hLimits != nullptr) {
    dlg.AppendSpeedLimitItems(hLimits);
    AppendMenuW(hMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hLimits), L"下载限速");
  }
  AppendMenuW(hMenu, MF_STRING, kCmdQuit, L"关闭");
  // Without this the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hWnd);
  TrackPopupMenu(hMenu, 0, cursor.x, cursor.y, 0, hWnd, nullptr);
  // Without a switch back to this program, Windows closes the next tray menu as it opens.
  PostMessageW(hWnd, WM_NULL, 0, 0);
  DestroyMenu(hMenu);
}

}  // namespace

void CDLDlg::OnCloseRequest() {
  std::wstring flag;
  // A remembered answer replaces the prompt: the stay-in-background value hides the window, and
  // another stored value quits.
  if (LoadQuitFlag(&flag)) {
    if (flag == kQuitFlagStayInBackground)
      EnterBackground();
    else
      PostMessageW(m_hWnd, WM_COMMAND, kCmdQuit, 0);
    return;
  }
  CQuitPromptDlg prompt;
  prompt.SetMessage(kQuitPromptMessage);
  const int nResult = RunPromptModal(&prompt);
  // A result that matches neither test leaves the window open as it was.
  if (nResult == kPromptThirdButton) EnterBackground();
  // Posted rather than sent, so this handler and its local prompt are finished before the command
  // is handled.
  if (nResult == kPromptLinkOrQuit) PostMessageW(m_hWnd, WM_COMMAND, kCmdQuit, 0);
}

void CDLDlg::EnterBackground() {
  HICON hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId));
  AddTrayIcon(m_hWnd, hIcon, MakeTrayTip(GetDownloaderConfig().GetGameName()));
  m_bTrayIconAdded = true;
  ShowWindow(m_hWnd, SW_HIDE);
}

void CDLDlg::RemoveTrayIcon() {
  DeleteTrayIcon(m_hWnd, MakeRemovedTrayTip());
  m_bTrayIconAdded = false;
  ShowWindow(m_hWnd, SW_HIDE);
}

bool CDLDlg::OnShellRestarted(UINT uMsg) {
  static const UINT s_nTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  if (s_nTaskbarCreated == 0 || uMsg != s_nTaskbarCreated) return false;
  if (m_bTrayIconAdded) {
    HICON hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId));
    AddTrayIcon(m_hWnd, hIcon, MakeTrayTip(GetDownloaderConfig().GetGameName()));
  }
  return true;
}

LRESULT CDLDlg::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
  if (wParam != kTrayIconId) return 0;
  if (lParam == WM_LBUTTONUP) SendMessageW(m_hWnd, WM_COMMAND, kCmdBringToFront, 0);
  if (lParam == WM_RBUTTONUP) ShowTrayMenu(*this, m_hWnd);
  return 0;
}

void CDLDlg::BringToFront() {
  if (IsFullScreenForeground()) {
    // SWP_NOACTIVATE leaves the focus with the full-screen program while the window is shown
    // beneath the others.
    SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, kRepositionFlags | SWP_NOACTIVATE);
    return;
  }
  ShowWindow(m_hWnd, SW_RESTORE);
  // Above every normal window, without staying above them.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, kRepositionFlags);
  SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, kRepositionFlags);
}

void CDLDlg::QuitDownloader() {
  // The order matters: the engine stops first, the tray icon is removed while m_hWnd still exists,
  // and only then is the window destroyed and the message loop told to end.
  ShutdownEngine();
  RemoveTrayIcon();
  DestroyWindow();
  PostQuitMessage(0);
}

void CDLDlg::OpenFeedbackLink() { OpenWebAddress(GetDownloaderConfig().GetTextPromotionLink()); }
