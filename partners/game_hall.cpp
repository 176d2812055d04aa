#include "partners/game_hall.h"


#include <vector>

#include "config/downloader_config.h"
#include "config/temp_directory.h"
#include "framework/shell_start.h"
#include "partners/game_hall_text.h"
#include "stats/statistics_events.h"

namespace {

const wchar_t kGameHallAppPathsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\NorrGame.exe";

bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The entry's default value, read with room for MAX_PATH characters.
bool ReadGameHallRegistration(std::wstring* pPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kGameHallAppPathsKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  wchar_t value[MAX_PATH + 1] = {};
  DWORD type = 0;
  DWORD bytes = MAX_PATH * sizeof(wchar_t);
  const LONG result =
      RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  value[bytes / sizeof(wchar_t) < MAX_PATH ? bytes / sizeof(wchar_t) : MAX_PATH] = L'\0';
  *pPath = value;
  return !pPath->empty();
}

}  // namespace

bool IsGameHallInstalled(std::wstring* pPath) {
  std::wstring path;
  if (!ReadGameHallRegistration(&path) || !IsExistingFile(path)) return false;
  if (pPath) *pPath = path;
  return true;
}

std::wstring ReadFileVersionText(const std::wstring& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return std::wstring();
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::wstring();
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoBytes = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoBytes) ||
      info == nullptr || infoBytes < sizeof(VS_FIXEDFILEINFO))
    return std::wstring();
  return norr::FormatFileVersion(info->dwFileVersionMS, info->dwFileVersionLS);
}

bool DetectGameHall(std::wstring* pVersion, volatile int32_t* pHallReady) {
  std::wstring path;
  if (!IsGameHallInstalled(&path)) return false;
  *pVersion = ReadFileVersionText(path);
  if (norr::IsHallVersionReady(*pVersion)) *pHallReady = 1;
  ReportSetupBox(0);
  return true;
}

bool LaunchGameHall(const std::wstring& hallPath, const std::wstring& saveDir, HWND hWnd) {
  return LaunchGameHall(hallPath, saveDir, hWnd, GetDownloaderConfig().GetGameNumber());
}

bool LaunchGameHall(const std::wstring& hallPath, const std::wstring& saveDir, HWND hWnd,
                    const std::wstring& gameNumberText) {
  const std::wstring hallDir = norr::RemoveLastPathComponent(hallPath);
  const std::wstring program = norr::CombinePath(hallDir, norr::kGameHallExeName);
  const std::wstring parameters = norr::FormatGameHallParameters(gameNumberText, saveDir);
  ShellStart start;  // a refusal is reported to the caller, never in a dialog of the shell's
  start.file = program;
  start.parameters = parameters;
  start.directory = hallDir;
  if (!ShellStartProcess(start)) return false;  // the game hall is never waited for
  PostMessageW(hWnd, WM_COMMAND, kGameHallStartedCommand, 0);
  return true;
}

std::wstring HarbelInstallerDirectory(const std::wstring& saveDir) {
  const std::wstring temp = GetTempDirectory();
  return temp.empty() ? saveDir : temp;
}
