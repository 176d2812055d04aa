#include "app/single_instance.h"

#include <windows.h>

#include "framework/command_ids.h"

bool ClaimSingleInstance(const std::wstring& guid) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, guid.c_str());
  const DWORD error = GetLastError();
  if (mutex && (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)) {
    CloseHandle(mutex);
    HWND running = FindWindowW(guid.c_str(), nullptr);
    // Sent even when nothing was found: then it has no effect.
    SendMessageW(running, WM_COMMAND, kCmdBringToFront, 0);
    return false;
  }
  // No handle at all: run as the first copy. The handle is deliberately never closed; the
  // system removes the mutex when the process ends.
  return true;
}
