#pragma once
// Small helpers of the test stand-ins (programs that take the place of the game hall, its
// installer or the user's browser and note how they were started) and of the tests that read
// their notes. Header-only: each stand-in is a program of its own.
#include <windows.h>
#include <psapi.h>

#include <string>

namespace norr_standin {

inline std::string ToUtf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

// The folder of the running program, with its trailing "\".
inline std::wstring OwnDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring file = path;
  return file.substr(0, file.find_last_of(L'\\') + 1);
}

// Appends to the file; several copies may write at the same moment, so a held file is tried
// again for a while.
inline bool AppendToFile(const std::wstring& path, const std::string& text) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      CloseHandle(file);
      return ok && written == text.size();
    }
    Sleep(10);
  }
  return false;
}

// The whole file, read while a stand-in may still append to it; empty when it is missing.
inline std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// Running processes whose program has this base name (ignoring case); -1 when the process
// list cannot be read.
inline int CountRunningProcesses(const wchar_t* pszName) {
  DWORD ids[1024];
  DWORD bytes = 0;
  if (!EnumProcesses(ids, sizeof(ids), &bytes)) return -1;
  int count = 0;
  for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (!process) continue;
    wchar_t name[MAX_PATH] = {};
    DWORD exitCode = 0;
    if (GetModuleBaseNameW(process, nullptr, name, MAX_PATH) && lstrcmpiW(name, pszName) == 0 &&
        GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE)
      ++count;
    CloseHandle(process);
  }
  return count;
}

// An installer's note that it ran: its command line, in the file named after the program with
// ".ran" appended.
inline bool RecordRunBesideSelf() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring record = std::wstring(self) + L".ran";
  HANDLE file = CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const wchar_t* commandLine = GetCommandLineW();
  DWORD written = 0;
  WriteFile(file, commandLine, static_cast<DWORD>(lstrlenW(commandLine) * sizeof(wchar_t)),
            &written, nullptr);
  CloseHandle(file);
  return true;
}

}  // namespace norr_standin
