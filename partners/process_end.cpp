#include "partners/process_end.h"

#include <psapi.h>

#include <algorithm>

namespace {

constexpr DWORD kMaxProcessIds = 1024;

bool HasBaseName(HANDLE process, const std::wstring& name) {
  wchar_t baseName[MAX_PATH] = {};
  if (GetModuleBaseNameW(process, nullptr, baseName, MAX_PATH) == 0) return false;
  return CompareStringOrdinal(baseName, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// An opened and terminated process of that name, or null.
HANDLE TerminateIfNamed(DWORD processId, const std::wstring& name) {
  const DWORD access = PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE;
  HANDLE process = OpenProcess(access, FALSE, processId);
  if (process == nullptr) return nullptr;
  if (HasBaseName(process, name) && TerminateProcess(process, 0)) return process;
  CloseHandle(process);
  return nullptr;
}

}  // namespace

bool WaitForAllHandles(const std::vector<HANDLE>& handles, DWORD nWaitMs) {
  const ULONGLONG deadline = GetTickCount64() + nWaitMs;
  for (size_t first = 0; first < handles.size(); first += MAXIMUM_WAIT_OBJECTS) {
    const DWORD count =
        static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - first));
    const ULONGLONG now = GetTickCount64();
    const DWORD remaining = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    const DWORD result = WaitForMultipleObjects(count, handles.data() + first, TRUE, remaining);
    if (result >= WAIT_OBJECT_0 + count) return false;  // timed out or failed
  }
  return true;
}

int TerminateProcessesNamed(const std::wstring& name, DWORD nWaitMs) {
  std::vector<DWORD> ids(kMaxProcessIds);
  DWORD bytes = 0;
  if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
    return -1;
  ids.resize(bytes / sizeof(DWORD));
  std::vector<HANDLE> ended;
  for (DWORD id : ids) {
    if (HANDLE process = TerminateIfNamed(id, name)) ended.push_back(process);
  }
  WaitForAllHandles(ended, nWaitMs);
  for (HANDLE process : ended) CloseHandle(process);
  return 0;
}
