#pragma once
// Small helpers of the test stand-ins (programs that take the place of the game hall, its
// installer or the user's browser and note how they were started) and of the tests that read
// their notes. Header-only: each stand-in is a program of its own.
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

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
// list cannot be read. A program another process has just started is listed at once: the
// start returns only once the new process exists.
inline int CountRunningProcesses(const wchar_t* pszName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    const wchar_t* base = wcsrchr(entry.szExeFile, L'\\');
    if (lstrcmpiW(base ? base + 1 : entry.szExeFile, pszName) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Waits until no process of the program runs; false after dwMs. A program started by mistake
// has then left whatever record it writes: ask for its absence only after this.
inline bool WaitUntilProgramEnds(const wchar_t* pszName, DWORD dwMs = 60000) {
  const DWORD dwStart = GetTickCount();
  while (CountRunningProcesses(pszName) != 0) {
    if (GetTickCount() - dwStart > dwMs) return false;
    Sleep(20);
  }
  return true;
}

// The lines of the text that are whole (ended by a line feed): a writer may be half-way
// through the last one.
inline std::vector<std::string> WholeLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Writes the whole file under a temporary name in the same folder, then puts it in place at
// once: a reader that finds the file finds all of it.
inline bool WriteFileWhole(const std::wstring& path, const void* pData, DWORD dwBytes) {
  const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, pData, dwBytes, &written, nullptr) && written == dwBytes;
  CloseHandle(file);
  if (ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(temporary.c_str());
  return false;
}

// An installer's note that it ran: its command line, in the file named after the program with
// ".ran" appended.
inline bool RecordRunBesideSelf() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const wchar_t* commandLine = GetCommandLineW();
  return WriteFileWhole(std::wstring(self) + L".ran", commandLine,
                        static_cast<DWORD>(lstrlenW(commandLine) * sizeof(wchar_t)));
}

}  // namespace norr_standin
