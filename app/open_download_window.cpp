// The start panel's hand-over: the download window, created once and kept for the rest of the
// process (it ends the program itself when the user quits).
#include "app/open_download_window.h"

#include <windows.h>

#include "download/dl_dlg.h"

namespace {

// The window sizes and places itself while it is created.
constexpr RECT kInitialRect = {0, 0, 400, 100};

}  // namespace

void OpenDownloadWindow(const std::wstring& title, const std::wstring& skinBackground) {
  static CDLDlg* s_pWindow = nullptr;  // owned by the process; it lives until exit
  if (s_pWindow) return;
  s_pWindow = new CDLDlg(skinBackground);
  if (!s_pWindow->Create(nullptr, kInitialRect, title.c_str(), WS_POPUP | WS_VISIBLE | WS_SYSMENU)) {
    // Nothing could ever end the program's loop without its window.
    PostQuitMessage(0);
    return;
  }
  ShowWindow(*s_pWindow, SW_SHOW);
}
