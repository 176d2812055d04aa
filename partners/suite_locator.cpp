#include "partners/suite_locator.h"

#include "partners/game_hall_text.h"
#include "partners/local_path.h"

namespace {

const wchar_t kSuiteAppPathsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vovovire.exe";

std::wstring ModuleDirectory(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return norr::RemoveLastPathComponent(path);
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring ReadSuiteDirectory(const std::wstring& moduleDir) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey, 0, KEY_QUERY_VALUE, &key) ==
      ERROR_SUCCESS) {
    wchar_t value[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    const LONG result =
        RegQueryValueExW(key, L"path", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && value[0])
      return value;
  }
  return norr::CombinePath(moduleDir, L"..");
}

std::wstring PlatformDirectory(UINT (WINAPI* pfnQuery)(LPWSTR, UINT)) {
  wchar_t path[MAX_PATH] = {};
  const UINT length = pfnQuery(path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? path : std::wstring();
}

int32_t NativeFlag(const std::wstring& windowsDir) {
  typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto pfnIsWow64 =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (pfnIsWow64 && pfnIsWow64(GetCurrentProcess(), &wow64)) return wow64 ? 0 : 1;
  const std::wstring probe = norr::CombinePath(
      windowsDir, L"Microsoft.NET\\Framework64\\v2.0.50727\\InstallUtil.exe");
  return GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : 1;
}

}  // namespace

SuiteLocatorState& GetSuiteLocatorState() {
  static SuiteLocatorState state;
  return state;
}

std::wstring ResolveSuiteDataDirectory(const std::wstring& programDir) {
  const std::wstring iniPath = norr::CombinePath(programDir, L"dpath.ini");
  wchar_t dataPath[MAX_PATH] = {};
  GetPrivateProfileStringW(L"main", L"datapath", programDir.c_str(), dataPath, MAX_PATH,
                           iniPath.c_str());
  const std::wstring dataDir = dataPath;
  if (dataDir.empty() || !IsLocalAbsolutePath(dataDir)) return programDir;
  if (IsDirectory(dataDir) || CreateDirectoryW(dataDir.c_str(), nullptr)) return dataDir;
  return programDir;
}

void LocateSuitePaths(HINSTANCE hInstance) {
  SuitePathTable& paths = GetSuiteLocatorState().paths;
  paths.programDir = ModuleDirectory(nullptr);
  paths.moduleDir = ModuleDirectory(hInstance);
  paths.suiteDir = ReadSuiteDirectory(paths.moduleDir);
  paths.dataDir = ResolveSuiteDataDirectory(paths.programDir);
  paths.systemDir = PlatformDirectory(&GetSystemDirectoryW);
  paths.driversDir = norr::CombinePath(paths.systemDir, L"drivers");
  paths.windowsDir = PlatformDirectory(&GetWindowsDirectoryW);
  paths.nativeFlag = NativeFlag(paths.windowsDir);
  paths.pfnWow64EnableWow64FsRedirection =
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Wow64EnableWow64FsRedirection");
}
