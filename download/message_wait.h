#pragma once
// Waits on the user-interface thread that keep its windows painting and their timers running.
#include <windows.h>

enum MessageWaitResult {
  kWaitEnded,        // the process ended (or the pause ran out)
  kWaitQuit,         // a quit message arrived; it is posted again for the loop that owns it
  kWaitFailed,       // the handle cannot be waited on
};

// Until the process ends, however long that takes.
MessageWaitResult WaitForProcessWithMessages(HANDLE hProcess);
// Until any waitable object (a thread, an event) is signalled.
MessageWaitResult WaitForHandleWithMessages(HANDLE hObject);
// Lets `nMilliseconds` pass the same way.
MessageWaitResult PauseWithMessages(DWORD nMilliseconds);
