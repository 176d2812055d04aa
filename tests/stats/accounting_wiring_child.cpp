// A process wired like the program: the process-wide objects are built by the program's own
// start-up list during static initialisation, the engine host binds the fixture engine that
// this program carries as resource 120. Then one task runs for a moment and the process ends
// normally, so its objects are destroyed in the program's order.
//   accounting_wiring_child MS   starts task 1, waits MS milliseconds, stops it; exit 0, or
//                                10 when the engine host did not bind
#include <windows.h>

#include <cwchar>

#include "engine/download_manager.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  CDownloadManager& host = GetDownloadManager();
  if (!host.IsBound()) return 10;
  host.InitEngine(0);
  host.StartTask(1);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)));
  host.StopTask(1);
  return 0;
}
