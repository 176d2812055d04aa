#pragma once
// Stand-ins of the game hall and its installer for the Windows tests: where they are, how
// they are installed and registered, what they recorded, and how they are ended.
#include <windows.h>

#include <string>
#include <vector>

namespace norr_test {

// A built stand-in by file name ("norr_game_3_3_3_999.exe", "hall_installer_3_4_0_1.exe").
std::wstring StandInPath(const std::wstring& fileName);

// A fresh empty folder (with a trailing "\") under the platform's temporary directory.
std::wstring FreshFolder(const std::wstring& name);

// Copies a game hall stand-in to `dir` + "NorrGame.exe" and returns that path.
std::wstring PlaceGameHall(const std::wstring& standInName, const std::wstring& dir);

// The current user's App Paths entry of the game hall.
void RegisterGameHall(const std::wstring& path);
void UnregisterGameHall();
std::wstring RegisteredGameHall();

struct GameHallStart {
  std::wstring commandLine;
  std::wstring directory;
};
// What the stand-ins in `dir` recorded so far.
std::vector<GameHallStart> ReadGameHallStarts(const std::wstring& dir);
// Polls until at least `count` starts are recorded in `dir` (about a minute at most).
std::vector<GameHallStart> WaitForGameHallStarts(const std::wstring& dir, size_t count);

// Running processes whose program is named "NorrGame.exe".
int CountRunningGameHalls();
// Starts the stand-in at `path` directly; its process handle.
HANDLE StartGameHallProcess(const std::wstring& path);

// Sets the stand-ins' end event and waits until none runs any more.
void EndGameHalls();

// Reads the UTF-8 file and returns its "key=" lines' values.
std::vector<std::string> ReadLogValues(const std::wstring& path, const std::string& key);

// Per test: no game hall registered before and after, every stand-in ended afterwards.
class CGameHallFixtureState {
 public:
  CGameHallFixtureState();
  ~CGameHallFixtureState();

 private:
  HANDLE m_hEndEvent;  // owned
};

// A window of the test thread that collects the commands posted to it.
class CCommandSink {
 public:
  CCommandSink();
  ~CCommandSink();
  HWND Get() const { return m_hWnd; }
  // The ids of the WM_COMMAND messages waiting in the queue, removed from it.
  std::vector<WORD> TakeCommands();

 private:
  HWND m_hWnd;  // owned
};

std::string ToUtf8(const std::wstring& text);

}  // namespace norr_test
