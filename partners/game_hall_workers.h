#pragma once
// The two worker threads that take the game download to the game hall once its installer has
// been downloaded: one runs the installer silently, the other waits for the installed game
// hall and starts it.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Posted to the download window when the downloaded game hall installer failed its signature
// check and was not started; wParam: the TrustRefusal.
constexpr UINT kMsgHallInstallerRefused = 3233;
// Posted to the download window when the game hall cannot take the download; wParam: the
// GameHallFailure. The workers have ended or end without a launch.
constexpr UINT kMsgHallHandOffFailed = 3235;
enum GameHallFailure : WPARAM {
  kHallInstallerNotStarted = 1,  // the shell refused it (an elevation the user declined)
  kHallNotRegistered = 2,        // it ran, but no game hall is registered where we look
};

// What the two workers share. It is reference-counted and the workers hold it, not the
// download window, so a window destroyed while they still run is never touched.
struct GameHallHandOff {
  HWND hWnd = nullptr;          // the download window; told to quit once the game hall runs
  std::wstring saveDir;         // the window's save directory when the workers started
  std::wstring installerName;   // file name of the downloaded game hall installer
  std::string installerSha256;  // "DtDownSha256"; empty: it needs a trusted signature
  std::wstring channel;         // "-pid:" of the installer
  std::wstring gameNumber;      // "-gid:" of the game hall, as text
  // 1 once an installed game hall can take over; only ever goes from 0 to 1.
  std::atomic<int32_t> hallReady{0};
  // 1 once the installer worker gave up (nothing to run, refused, not verified): the watcher
  // ends without a launch.
  std::atomic<int32_t> installerFailed{0};
  // How long the watcher waits for the registration once the installer ran.
  DWORD nRegistrationWaitMs = 30000;
  // The watcher's looks so far (tests wait for looks that found nothing).
  std::atomic<uint32_t> nWatcherLooks{0};
};

// Fills a hand-off from the configuration of this build (installer name, channel, game
// number) and the window's values.
std::shared_ptr<GameHallHandOff> MakeGameHallHandOff(HWND hWnd, const std::wstring& saveDir,
                                                     int32_t nHallReady);

// Ends running game halls, runs the installer from the temporary directory (the save
// directory when that cannot be named) with "/S /shortcut -pid:<channel>", waits for it at
// most 30 s, then marks the game hall ready and reports setupbox (from 1). Nothing is marked
// when the installer is missing, cannot be started or is not verified (neither the configured
// SHA-256 nor a trusted signature): the window is told then, and the watcher ends. Returns 0.
DWORD RunGameHallInstaller(GameHallHandOff& handOff);

// Waits, with a short pause between looks, until the game hall is installed and marked ready,
// then launches it. It ends without a launch when the installer worker gave up, and tells the
// window when the installer ran but no game hall was registered within nRegistrationWaitMs.
// Returns 0.
DWORD WaitAndLaunchGameHall(GameHallHandOff& handOff);

// Starts both workers on their own threads; they end on their own. False when a thread
// could not be started.
bool StartGameHallWorkers(const std::shared_ptr<GameHallHandOff>& handOff);
