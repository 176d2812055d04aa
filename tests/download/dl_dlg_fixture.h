#pragma once
// What the download window tests share: a configuration whose installer the loopback server
// generates, a real window driven by its commands and timers, the engine's own log, state
// files and screenshots.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/dl_dlg.h"

namespace dl_test {

struct WindowConfig {
  uint64_t nSize = 3 * 1048576;
  bool bHarbelLink = false;      // "DtDownLink" at a generated game hall installer
  std::wstring harbelQuery;      // fault parameters of the game hall installer's URL
  bool bMd5InLink = false;       // the engine link carries "h1="
};

// Points TMP at a fresh scratch directory, writes the configuration document and reads it
// into the process's record (once per process: the engine link is cached for the process).
bool LoadConfig(const WindowConfig& config);
std::wstring InstallerPath();  // "/_gen/<size>/setup.exe"
std::string ServedMd5();
// A fresh save directory (ending in "\") under the scratch area.
std::wstring MakeSaveDir(const std::wstring& name);
// The state file as an earlier run might have left it (UTF-8 text; empty: no file).
void WriteStateFile(const std::string& text);
void DeleteStateFile();

// Fault parameters applied to every request the server gets from now on ("" clears them).
void SetServerDefaults(const std::wstring& query);

// Runs the message loop until the condition holds (true) or the time is up (false).
bool PumpUntil(const std::function<bool()>& condition, DWORD dwTimeoutMs);
void PumpFor(DWORD dwMs);

// Creates the window as the start panel does, with fast timers for tests.
bool OpenWindow(CDLDlg* pDlg, UINT nPollMs = 200);
int VisibleActionButton(const CDLDlg& dlg);  // ActionButton value, -1 none

// Sends a command as an element would.
void Command(CDLDlg& dlg, UINT nId);

// The engine's log lines ("task N: ...") written since the last ClearEngineLog.
std::vector<std::string> EngineLog();
void ClearEngineLog();
bool EngineLogHas(const std::string& needle);

// Statistics requests the server received with "action=".
std::vector<std::string> StatisticsQueries();

std::string FileMd5(const std::wstring& path);
uint64_t FileSize(const std::wstring& path);

// What the screen shows in the rectangle (0x00RRGGBB, row-major).
std::vector<uint32_t> CaptureScreen(const RECT& rc);
// The window as it is on screen, over a backdrop of the given colour, saved as PNG in the
// build tree. Returns the pixels (0x00RRGGBB, row-major) for checks.
std::vector<uint32_t> SaveScreenshot(HWND hWnd, const std::wstring& name);

}  // namespace dl_test
