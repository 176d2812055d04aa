// Windows of another program for the full-screen tests. One mode per run:
//   fullscreen <ready-event>  a topmost window covering the whole screen, in the foreground
//   maximized <ready-event>   a maximised ordinary window, in the foreground
//   taskbar <ready-event>     a topmost bar along the bottom edge that never takes the focus
//   cover <ready-event>       a topmost window over the whole screen that never takes the focus
//                             (disabled, so nothing can activate it)
// The ready event is set once the window is up; a WM_QUIT to the main thread ends the program.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

const int kTaskbarHeight = 40;

LRESULT CALLBACK StandInProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

HWND CreateStandIn(const std::wstring& mode) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = StandInProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = CreateSolidBrush(mode == L"taskbar" ? RGB(40, 40, 48) : RGB(20, 90, 40));
  wc.lpszClassName = L"NorrScreenStandIn";
  RegisterClassW(&wc);
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  if (mode == L"fullscreen") {
    HWND hWnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"full screen", WS_POPUP, 0, 0,
                                w, h, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(hWnd, SW_SHOW);
    SetForegroundWindow(hWnd);
    return hWnd;
  }
  if (mode == L"maximized") {
    HWND hWnd = CreateWindowExW(0, wc.lpszClassName, L"maximized", WS_OVERLAPPEDWINDOW, 0, 0,
                                w / 2, h / 2, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(hWnd, SW_MAXIMIZE);
    SetForegroundWindow(hWnd);
    return hWnd;
  }
  if (mode == L"cover") {
    HWND hWnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, wc.lpszClassName, L"cover",
                                WS_POPUP | WS_DISABLED, 0, 0, w, h, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ShowWindow(hWnd, SW_SHOWNOACTIVATE);
    return hWnd;
  }
  if (mode == L"taskbar") {
    HWND hWnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                wc.lpszClassName, L"taskbar", WS_POPUP, 0, h - kTaskbarHeight,
                                w, kTaskbarHeight, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(hWnd, SW_SHOWNOACTIVATE);
    return hWnd;
  }
  return nullptr;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int nArgs = 0;
  wchar_t** ppArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
  if (ppArgs == nullptr || nArgs != 3) return 2;
  HWND hWnd = CreateStandIn(ppArgs[1]);
  if (hWnd == nullptr) return 3;
  UpdateWindow(hWnd);
  HANDLE hReady = OpenEventW(EVENT_MODIFY_STATE, FALSE, ppArgs[2]);
  if (hReady) {
    SetEvent(hReady);
    CloseHandle(hReady);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
