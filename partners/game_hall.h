#pragma once
// The maker's game hall ("NorrGame.exe"): whether it is installed, its version, and the
// hand-off of the game download to it.
#include <windows.h>

#include <cstdint>
#include <string>

// Command the download window receives once the game hall has started: quit.
constexpr WORD kGameHallStartedCommand = 2026;

// The registered game hall (current user's App Paths entry of "NorrGame.exe"); true with its
// path when the entry names an existing file. `pPath` may be null.
bool IsGameHallInstalled(std::wstring* pPath);

// Where the game hall's installer is downloaded to and run from: the temporary directory,
// or `saveDir` when the platform cannot name one. The download window and the installer
// worker both ask here, so the worker always looks where the download went.
std::wstring HarbelInstallerDirectory(const std::wstring& saveDir);

// The file version of a program as "%d.%d.%d.%d"; empty when it has none or it cannot be
// read. The version resource is read whole, however large.
std::wstring ReadFileVersionText(const std::wstring& path);

// The download window's layout step: when the game hall is installed, its version goes to
// `pVersion`, `pHallReady` becomes 1 when that version is recent enough (it is never cleared),
// and the presence is reported (setupbox, from 0). Returns whether it is installed.
bool DetectGameHall(std::wstring* pVersion, volatile int32_t* pHallReady);

// Starts "NorrGame.exe" from the folder of `hallPath` with the game number of the build and
// `saveDir`, and posts kGameHallStartedCommand to `hWnd` when it started. False (and nothing
// posted) when the shell refused.
bool LaunchGameHall(const std::wstring& hallPath, const std::wstring& saveDir, HWND hWnd);
// The same with the game number's text given.
bool LaunchGameHall(const std::wstring& hallPath, const std::wstring& saveDir, HWND hWnd,
                    const std::wstring& gameNumberText);
