// Stand-in for the game hall installer. Honours "/S /shortcut -pid:<channel>": it records its
// command line, its working directory and how many "NorrGame.exe" processes were running when
// it started in "hall_installer.log.txt" beside itself, writes the game hall it carries
// (resource "NORRGAME") to "NorrGameHall\NorrGame.exe" beside itself and registers that path
// in the current user's App Paths entry. Without "/S" it only records and exits with code 2.
#include <windows.h>
#include <psapi.h>

#include <string>

namespace {

std::string ToUtf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

std::wstring OwnDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

int CountRunningGameHalls() {
  DWORD ids[1024];
  DWORD bytes = 0;
  if (!EnumProcesses(ids, sizeof(ids), &bytes)) return -1;
  int count = 0;
  for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (!process) continue;
    wchar_t name[MAX_PATH] = {};
    DWORD exitCode = 0;
    if (GetModuleBaseNameW(process, nullptr, name, MAX_PATH) &&
        lstrcmpiW(name, L"NorrGame.exe") == 0 && GetExitCodeProcess(process, &exitCode) &&
        exitCode == STILL_ACTIVE)
      ++count;
    CloseHandle(process);
  }
  return count;
}

void AppendLog(const std::string& text) {
  const std::wstring log = OwnDirectory() + L"hall_installer.log.txt";
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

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
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  AppendLog("cmd=" + ToUtf8(cmdLine) + "\ncwd=" + ToUtf8(cwd) +
            "\nrunning=" + std::to_string(CountRunningGameHalls()) + "\n");
  const std::wstring args = cmdLine;
  if (args.find(L"/S") == std::wstring::npos) return 2;
  const std::wstring hallDir = OwnDirectory() + L"NorrGameHall";
  CreateDirectoryW(hallDir.c_str(), nullptr);
  const std::wstring hall = hallDir + L"\\NorrGame.exe";
  const bool installed = WriteCarriedGameHall(hall) && RegisterGameHall(hall);
  AppendLog(installed ? "installed=" + ToUtf8(hall) + "\n" : "installed=\n");
  return installed ? 0 : 1;
}
