#pragma once
// Drives real windows from a Windows GUI test: input through the system's input queue (so the
// windows see the same messages a user makes), message pumping, and actions scheduled to run
// inside whatever message loop runs next (a modal prompt's nested loop, for example).
#include <windows.h>

#include <functional>

// Moves the mouse to the client point of the window and clicks the left button there.
void ClickClientPoint(HWND hWnd, int x, int y);
// Presses and releases a key with Alt held (Alt+F4: VK_F4).
void PressAltKey(WORD wVirtualKey);

// Dispatches this thread's messages until pred() holds or about a minute has passed;
// returns pred(). A quit message met on the way is counted in *pnQuits (when given).
bool PumpUntil(const std::function<bool()>& pred, int* pnQuits = nullptr);
// Dispatches this thread's messages for a while (lets windows paint and settle).
void PumpFor(DWORD dwMilliseconds);
// Posts a marker behind everything posted to this thread so far; MarkerArrived tells when a
// message loop has handled it, and with it all that came before.
LONG PostMarker();
bool MarkerArrived(LONG nMarker);
// Dispatches this thread's messages until everything posted to it before the call has been
// handled (quit messages too, counted in *pnQuits when given).
bool PumpPostedSoFar(int* pnQuits = nullptr);

// Runs the action once, from the message loop that is running on this thread after the delay;
// returns a handle for CancelRun (0 when nothing was scheduled).
UINT_PTR RunSoon(std::function<void()> action, UINT nDelayMs = 50);
void CancelRun(UINT_PTR nHandle);
// Cancels every action still waiting to run (a test's end: its actions refer to its objects).
void CancelAllRuns();

// Closes the window (WM_CLOSE) if it is still there after a generous time, so that a test that
// waits for it fails instead of hanging; cancelled when it goes out of scope.
class CloseWatchdog {
 public:
  explicit CloseWatchdog(const HWND* phWnd, UINT nDelayMs = 15000);
  ~CloseWatchdog();
  CloseWatchdog(const CloseWatchdog&) = delete;
  CloseWatchdog& operator=(const CloseWatchdog&) = delete;

 private:
  UINT_PTR m_nRun;
};
