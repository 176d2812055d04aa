#include "gui_driver.h"

#include <map>
#include <utility>

namespace {

const DWORD kPumpLimitMs = 60000;  // generous: the suite runs on busy machines too

std::map<UINT_PTR, std::function<void()>>& ScheduledActions() {
  static std::map<UINT_PTR, std::function<void()>> s_actions;
  return s_actions;
}

void CALLBACK RunScheduled(HWND, UINT, UINT_PTR nTimer, DWORD) {
  // Windows timers repeat, so this one is stopped at its first call.
  KillTimer(nullptr, nTimer);
  auto it = ScheduledActions().find(nTimer);
  if (it == ScheduledActions().end()) return;
  // Taken out of the map before it runs, because the action may open a nested loop or schedule and
  // cancel others.
  std::function<void()> action = std::move(it->second);
  ScheduledActions().erase(it);
  action();
}

INPUT MouseInput(DWORD dwFlags, LONG dx = 0, LONG dy = 0) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = dwFlags;
  input.mi.dx = dx;
  input.mi.dy = dy;
  return input;
}

INPUT KeyInput(WORD wKey, bool bUp) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = wKey;
  input.ki.dwFlags = bUp ? KEYEVENTF_KEYUP : 0;
  return input;
}

// Absolute mouse coordinates run 0..65535 over the primary screen.
LONG Normalised(int nPixel, int nScreen) {
  // Rounds up so that the pixel survives the conversion back: pixel 1 of 1920 gives 35, while
  // rounding down gives 34, which lies in pixel 0.
  return static_cast<LONG>((static_cast<long long>(nPixel) * 65536 + nScreen - 1) / nScreen);
}

}  // namespace

void ClickClientPoint(HWND hWnd, int x, int y) {
  POINT pt = {x, y};
  ClientToScreen(hWnd, &pt);
  const LONG dx = Normalised(pt.x, GetSystemMetrics(SM_CXSCREEN));
  const LONG dy = Normalised(pt.y, GetSystemMetrics(SM_CYSCREEN));
  // Arrives from one pixel beside: a pointer already resting on the point would make no move,
  // and elements act only on a click the pointer has entered.
  const LONG dxBeside = Normalised(pt.x > 0 ? pt.x - 1 : pt.x + 1, GetSystemMetrics(SM_CXSCREEN));
  INPUT inputs[] = {MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, dxBeside, dy),
                    MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, dx, dy),
                    MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)};
  SendInput(4, inputs, sizeof(INPUT));
}

void PressAltKey(WORD wVirtualKey) {
  INPUT inputs[] = {KeyInput(VK_MENU, false), KeyInput(wVirtualKey, false),
                    KeyInput(wVirtualKey, true), KeyInput(VK_MENU, true)};
  SendInput(4, inputs, sizeof(INPUT));
}

bool PumpUntil(const std::function<bool()>& pred, int* pnQuits) {
  const DWORD dwStart = GetTickCount();
  while (!pred()) {
    // The unsigned difference stays right when the tick count wraps.
    if (GetTickCount() - dwStart > kPumpLimitMs) return pred();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        if (pnQuits) ++*pnQuits;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Wakes at least every 10 ms, since pred may change without a message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void PumpFor(DWORD dwMilliseconds) {
  const DWORD dwStart = GetTickCount();
  // PumpUntil's limit also ends longer waits after about ten seconds.
  PumpUntil([&] { return GetTickCount() - dwStart >= dwMilliseconds; });
}

namespace {

const UINT kMarkerMessage = WM_APP + 0x3A7;
LONG g_nMarkersPosted = 0;
LONG g_nMarkersSeen = 0;

LRESULT CALLBACK MarkerProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == kMarkerMessage) g_nMarkersSeen = static_cast<LONG>(wParam);
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

HWND MarkerWindow() {
  static HWND s_hWnd = nullptr;
  if (s_hWnd) return s_hWnd;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &MarkerProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"NorrTestMarker";
  RegisterClassW(&wc);
  s_hWnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
  return s_hWnd;
}

}  // namespace

LONG PostMarker() {
  const LONG nMarker = ++g_nMarkersPosted;
  PostMessageW(MarkerWindow(), kMarkerMessage, static_cast<WPARAM>(nMarker), 0);
  return nMarker;
}

bool MarkerArrived(LONG nMarker) { return g_nMarkersSeen >= nMarker; }

bool PumpPostedSoFar(int* pnQuits) {
  const LONG nMarker = PostMarker();
  return PumpUntil([nMarker] { return MarkerArrived(nMarker); }, pnQuits);
}

UINT_PTR RunSoon(std::function<void()> action, UINT nDelayMs) {
  const UINT_PTR nTimer = SetTimer(nullptr, 0, nDelayMs, &RunScheduled);
  if (nTimer) ScheduledActions()[nTimer] = std::move(action);
  return nTimer;
}

void CancelAllRuns() {
  for (const auto& scheduled : ScheduledActions()) KillTimer(nullptr, scheduled.first);
  ScheduledActions().clear();
}

void CancelRun(UINT_PTR nHandle) {
  if (!nHandle) return;
  KillTimer(nullptr, nHandle);
  ScheduledActions().erase(nHandle);
}

CloseWatchdog::CloseWatchdog(const HWND* phWnd, UINT nDelayMs)
    : m_nRun(RunSoon(
          [phWnd] {
            // Reads the handle when the timer fires, so the window may be created later, but the
            // variable must outlive the watchdog.
            if (*phWnd && IsWindow(*phWnd)) PostMessageW(*phWnd, WM_CLOSE, 0, 0);
          },
          nDelayMs)) {}

CloseWatchdog::~CloseWatchdog() { CancelRun(m_nRun); }
