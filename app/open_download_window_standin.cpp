// A stand-in for the download window until the real one lands: a plain window under the GUID
// class with the title and the chosen background, answering command 2025 by coming to the
// front and ending the program when it is closed.
#include <windows.h>

#include <memory>

#include "app/command_ids.h"
#include "app/open_download_window.h"
#include "config/downloader_config.h"
#include "framework/window.h"
#include "ui/som_bitmap.h"

namespace {

constexpr UINT kBuiltInBackground = 105;

class CDownloadWindowStandIn : public CWindowImplBase {
 public:
  explicit CDownloadWindowStandIn(const std::wstring& skinBackground)
      : m_background(skinBackground.empty() ? MAKEINTRESOURCEW(kBuiltInBackground)
                                            : skinBackground.c_str(),
                     1, SOM_IMAGE_PNG) {}

  MSG_MAP_BEGIN()
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_COMMAND_ID(kCmdBringToFront, OnBringToFront)
  MSG_MAP_END()

 protected:
  std::wstring GetWndClassName() const override { return GetDownloaderConfig().GetGuid(); }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    const int width = m_background.GetFrameWidth() > 0 ? m_background.GetFrameWidth() : 680;
    const int height = m_background.GetFrameHeight() > 0 ? m_background.GetFrameHeight() : 447;
    MoveWindow(m_hWnd, 0, 0, width, height, FALSE);
    CenterWindowInWorkArea(m_hWnd);
    return 0;
  }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(m_hWnd, &ps);
    m_background.DrawFrame(hDC, 0, 0, 0);
    EndPaint(m_hWnd, &ps);
    return 0;
  }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    DestroyWindow();
    PostQuitMessage(0);
    return 0;
  }
  LRESULT OnBringToFront(WORD, WORD, HWND, BOOL&) {
    if (IsIconic(m_hWnd)) ShowWindow(m_hWnd, SW_RESTORE);
    ShowWindow(m_hWnd, SW_SHOW);
    SetForegroundWindow(m_hWnd);
    return 0;
  }

  CSomBitmap m_background;
};

std::unique_ptr<CDownloadWindowStandIn>& DownloadWindow() {
  static std::unique_ptr<CDownloadWindowStandIn> s_window;
  return s_window;
}

}  // namespace

void OpenDownloadWindow(const std::wstring& title, const std::wstring& skinBackground) {
  std::unique_ptr<CDownloadWindowStandIn>& window = DownloadWindow();
  window.reset(new CDownloadWindowStandIn(skinBackground));
  const RECT rect = {0, 0, 400, 100};
  if (window->Create(nullptr, rect, title.c_str(), WS_POPUP | WS_VISIBLE | WS_SYSMENU)) {
    ShowWindow(*window, SW_SHOW);
  } else {
    PostQuitMessage(0);  // nothing would be left to end the program
  }
}
