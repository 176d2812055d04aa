#include "game_hall_test_support.h"

#include <sstream>

#include "standin_files.h"

namespace norr_test {

namespace {

const wchar_t kAppPathsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\NorrGame.exe";
const wchar_t kEndEventName[] = L"NorrGameStandInEnd";

// The length of -1 makes the count include the terminator: "abc" gives 4, so the string gets 3
// characters and the terminator lands on its own closing null. A count of 0 or 1 gives an empty
// string.
std::wstring FromUtf8(const std::string& text) {
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(chars > 0 ? chars - 1 : 0, L'\0');
  if (chars > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], chars);
  return out;
}

// Empties subfolders first, since RemoveDirectoryW refuses a folder with anything in it. For a
// missing folder the search and the removal just fail.
void DeleteTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir + L"*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(dir + name + L"\\");
      } else {
        DeleteFileW((dir + name).c_str());
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

std::string ToUtf8(const std::wstring& text) { return norr_standin::ToUtf8(text); }

std::wstring StandInPath(const std::wstring& fileName) {
  std::wstring path = std::wstring(NORR_GAME_HALL_STANDINS) + L"/" + fileName;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// The process id keeps test programs running at once apart. Within one run the same name gives the
// same folder, emptied again, so files from an earlier call are lost.
std::wstring FreshFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"norr-hall-" + name + L"-" +
                           std::to_wstring(GetCurrentProcessId()) + L"\\";
  DeleteTree(dir);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

std::wstring PlaceGameHall(const std::wstring& standInName, const std::wstring& dir) {
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring path = dir + L"NorrGame.exe";
  CopyFileW(StandInPath(standInName).c_str(), path.c_str(), FALSE);
  return path;
}

void RegisterGameHall(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppPathsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  // The null name writes the key's default value, where App Paths keeps the program's path. The
  // byte count includes the terminator.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void UnregisterGameHall() { RegDeleteKeyW(HKEY_CURRENT_USER, kAppPathsKey); }

std::wstring RegisteredGameHall() {
  wchar_t value[1024] = {};
  // Holds back one character so the zeroed buffer still ends the text. A missing, non-string or
  // too long value gives an empty result.
  DWORD bytes = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kAppPathsKey, nullptr, RRF_RT_REG_SZ, nullptr, value,
                   &bytes) != ERROR_SUCCESS)
    return std::wstring();
  return value;
}

std::vector<std::string> ReadLogValues(const std::wstring& path, const std::string& key) {
  std::vector<std::string> values;
  for (const std::string& line : norr_standin::WholeLines(norr_standin::ReadWholeFile(path))) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) values.push_back(line.substr(key.size() + 1));
  }
  return values;
}

std::vector<GameHallStart> ReadGameHallStarts(const std::wstring& dir) {
  const std::wstring log = dir + L"NorrGame.launches.txt";
  const std::vector<std::string> commands = ReadLogValues(log, "cmd");
  const std::vector<std::string> directories = ReadLogValues(log, "cwd");
  std::vector<GameHallStart> starts;
  // Pairs the n-th command with the n-th directory; a start whose second line is not written yet
  // is left out until a later read.
  for (size_t i = 0; i < commands.size() && i < directories.size(); ++i)
    starts.push_back({FromUtf8(commands[i]), FromUtf8(directories[i])});
  return starts;
}

std::vector<GameHallStart> WaitForGameHallStarts(const std::wstring& dir, size_t count) {
  std::vector<GameHallStart> starts;
  for (int i = 0; i < 1200 && (starts = ReadGameHallStarts(dir)).size() < count; ++i) Sleep(50);
  return starts;
}

int CountRunningGameHalls() { return norr_standin::CountRunningProcesses(L"NorrGame.exe"); }

HANDLE StartGameHallProcess(const std::wstring& path) {
  // CreateProcessW may write into the command line, so it needs a buffer of its own. The quotes
  // keep a path with spaces in one piece.
  std::wstring commandLine = L"\"" + path + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return nullptr;
  CloseHandle(info.hThread);
  // The caller owns this handle and must close it.
  return info.hProcess;
}

void EndGameHalls() {
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, kEndEventName);
  SetEvent(end);
  for (int i = 0; i < 1200 && CountRunningGameHalls() > 0; ++i) Sleep(50);
  ResetEvent(end);
  CloseHandle(end);
}

CGameHallFixtureState::CGameHallFixtureState()
    : m_hEndEvent(CreateEventW(nullptr, TRUE, FALSE, kEndEventName)) {
  // An event that already existed keeps its old state whatever the create call asked for, so a
  // signal left over from before is cleared here.
  ResetEvent(m_hEndEvent);
  UnregisterGameHall();
}

CGameHallFixtureState::~CGameHallFixtureState() {
  EndGameHalls();
  UnregisterGameHall();
  CloseHandle(m_hEndEvent);
}

// The window is never shown; it exists so that posted commands have a queue to wait in.
CCommandSink::CCommandSink()
    : m_hWnd(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr)) {}

CCommandSink::~CCommandSink() { DestroyWindow(m_hWnd); }

// Removes posted commands without dispatching them, so a second call returns just the newer ones.
// Call it on the thread that created the sink, since PeekMessageW sees only that thread's windows.
std::vector<WORD> CCommandSink::TakeCommands() {
  std::vector<WORD> ids;
  MSG msg;
  while (PeekMessageW(&msg, m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) ids.push_back(LOWORD(msg.wParam));
  return ids;
}

}  // namespace norr_test
