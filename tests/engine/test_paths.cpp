/*
 * Wraps the Win32 calls the engine tests need for paths, whole files and child processes. Tests
 * get a name from BuildTreePath or TempTestPath and hand it to the other helpers. Failures come
 * back as false, an empty vector or -1, not as exceptions, so the caller has to check.
 */
#include "tests/engine/test_paths.h"

#include <windows.h>

#include <fstream>
#include <iterator>

std::wstring BuildTreePath(const char* path) {
  std::wstring wide(path, path + strlen(path));
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  // Wine maps the Unix root to Z:, so "/build/a.dll" becomes "Z:\build\a.dll", while "C:/a.dll"
  // just gets its slash turned.
  if (!wide.empty() && wide[0] == L'\\') wide = L"Z:" + wide;
  return wide;
}

// Builds the name and creates nothing; the same name gives the same path again within one process.
std::wstring TempTestPath(const std::wstring& name) {
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"norr_engine_test_" + std::to_wstring(GetCurrentProcessId()) +
         L"_" + name;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A missing file and an empty one both give an empty vector; FileExists tells them apart.
std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  uint8_t chunk[65536];
  DWORD got = 0;
  // A successful read of 0 bytes marks the end of the file.
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  CloseHandle(file);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure.
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

int RunProcess(const std::wstring& program, const std::wstring& arguments) {
  // CreateProcessW may write into its command line, hence the modifiable string; the quotes keep a
  // program path with spaces in one piece.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
