// The start panel's hand-over: the download window, kept for the rest of the process (it ends
// the program itself when the user quits).
#include "app/open_download_window.h"

#include <windows.h>

#include <memory>

#include "download/dl_dlg.h"

namespace {

// The window sizes and places itself while it is created.
constexpr RECT kInitialRect = {0, 0, 400, 100};

std::unique_ptr<CDLDlg>& DownloadWindow() {
  static std::unique_ptr<CDLDlg> s_window;  // owned; lives until the process ends
  return s_window;
}

}  // namespace

void OpenDownloadWindow(const std::wstring& title, const std::wstring& skinBackground) {
  std::unique_ptr<CDLDlg>& window = DownloadWindow();
  if (window && window->IsWindow()) return;  // one download window per process
  // A window that has gone (its object stays until replaced) makes room for a new one.
  window.reset(new CDLDlg(skinBackground));
  if (!window->Create(nullptr, kInitialRect, title.c_str(), WS_POPUP | WS_VISIBLE | WS_SYSMENU)) {
    // Nothing could ever end the program's loop without its window.
    PostQuitMessage(0);
    return;
  }
  ShowWindow(*window, SW_SHOW);
}
