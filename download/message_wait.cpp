#include "download/message_wait.h"

namespace {

// False when a quit message was met (and posted again).
bool DispatchPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// hObject may be null: then only the deadline ends the wait. Messages already queued are
// dispatched before each wait, since the wait itself wakes only for new ones.
MessageWaitResult WaitDispatching(HANDLE hObject, DWORD nTimeout) {
  const DWORD nStart = GetTickCount();
  const DWORD nHandles = hObject != nullptr ? 1 : 0;
  for (;;) {
    if (!DispatchPendingMessages()) return kWaitQuit;
    DWORD nLeft = INFINITE;
    if (nTimeout != INFINITE) {
      const DWORD nElapsed = GetTickCount() - nStart;
      if (nElapsed >= nTimeout) return kWaitEnded;
      nLeft = nTimeout - nElapsed;
    }
    const DWORD r = MsgWaitForMultipleObjects(nHandles, nHandles ? &hObject : nullptr, FALSE,
                                              nLeft, QS_ALLINPUT);
    if (nHandles && r == WAIT_OBJECT_0) return kWaitEnded;
    if (r == WAIT_OBJECT_0 + nHandles || r == WAIT_TIMEOUT) continue;
    return kWaitFailed;
  }
}

}  // namespace

MessageWaitResult WaitForProcessWithMessages(HANDLE hProcess) {
  return WaitForHandleWithMessages(hProcess);
}

MessageWaitResult WaitForHandleWithMessages(HANDLE hObject) {
  if (hObject == nullptr) return kWaitFailed;
  return WaitDispatching(hObject, INFINITE);
}

MessageWaitResult PauseWithMessages(DWORD nMilliseconds) {
  return WaitDispatching(nullptr, nMilliseconds);
}
