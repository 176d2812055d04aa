// A second process of the same build, for the tests that need one:
//   engine_host_child bind PATH               exit 10 when the host bound, 11 when not
//   engine_host_child machineid PATH ID OUT   writes the identifier (UTF-16) to OUT
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "engine/download_manager.h"
#include "engine/machine_id.h"

namespace {

int Bind(const wchar_t* path) {
  CDownloadManager host(path);
  return host.IsBound() ? 10 : 11;
}

int AskMachineId(const wchar_t* path, const wchar_t* id, const wchar_t* out) {
  CMachineIdCache cache(path, static_cast<WORD>(std::wcstoul(id, nullptr, 10)));
  std::wstring machineId;
  if (!cache.GetMachineId(&machineId)) return 1;
  HANDLE file = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, machineId.data(), static_cast<DWORD>(machineId.size() * sizeof(wchar_t)),
            &written, nullptr);
  CloseHandle(file);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"bind") == 0) return Bind(argv[2]);
  if (argc == 5 && std::wcscmp(argv[1], L"machineid") == 0)
    return AskMachineId(argv[2], argv[3], argv[4]);
  return 64;
}
