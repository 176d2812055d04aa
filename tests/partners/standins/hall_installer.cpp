// Stand-in for the game hall installer. Honours "/S /shortcut -pid:<channel>": it records its
// command line, its working directory and how many "NorrGame.exe" processes were running when
// it started in "hall_installer.log.txt" beside itself, writes the game hall it carries
// (resource "NORRGAME") to "NorrGameHall\NorrGame.exe" beside itself and registers that path
// in the current user's App Paths entry. Without "/S" it only records and exits with code 2.
#include <windows.h>

#include <string>

#include "standin_files.h"

using namespace norr_standin;

namespace {

bool WriteCarriedGameHall(const std::wstring& path) {
  HRSRC resource = FindResourceW(nullptr, L"NORRGAME", RT_RCDATA);
  HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  const DWORD size = SizeofResource(nullptr, resource);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  CloseHandle(file);
  return ok;
}

bool RegisterGameHall(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\NorrGame.exe", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG result =
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                     static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int) {
  const std::wstring log = OwnDirectory() + L"hall_installer.log.txt";
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  AppendToFile(log, "cmd=" + ToUtf8(cmdLine) + "\ncwd=" + ToUtf8(cwd) + "\nrunning=" +
                        std::to_string(CountRunningProcesses(L"NorrGame.exe")) + "\n");
  if (std::wstring(cmdLine).find(L"/S") == std::wstring::npos) return 2;
  const std::wstring hallDir = OwnDirectory() + L"NorrGameHall";
  CreateDirectoryW(hallDir.c_str(), nullptr);
  const std::wstring hall = hallDir + L"\\NorrGame.exe";
  const bool installed = WriteCarriedGameHall(hall) && RegisterGameHall(hall);
  AppendToFile(log, installed ? "installed=" + ToUtf8(hall) + "\n" : "installed=\n");
  return installed ? 0 : 1;
}
