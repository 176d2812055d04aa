#pragma once
// Locates the maker's security suite at start-up: the folders of the program, the suite and
// its data directory. Nothing in the program reads the table afterwards; the one effect
// outside the process is that the data directory named in the suite's "dpath.ini" beside the
// program may be created (one level). The suite's library holders are left out: no library
// of the suite is ever loaded.
#include <windows.h>

#include <cstdint>
#include <string>

struct SuitePathTable {
  std::wstring programDir;
  std::wstring moduleDir;
  std::wstring suiteDir;
  std::wstring dataDir;
  std::wstring driversDir;
  std::wstring systemDir;
  std::wstring windowsDir;
  int32_t nativeFlag = 1;  // 0 for a 32-bit process on 64-bit Windows
  FARPROC pfnWow64EnableWow64FsRedirection = nullptr;
};

struct SuiteLocatorState {
  SuitePathTable paths;
};

SuiteLocatorState& GetSuiteLocatorState();
void LocateSuitePaths(HINSTANCE hInstance);

// The data directory for a program folder: "datapath" of section "main" in its "dpath.ini"
// (the program folder by default) when that folder exists or can be created one level deep;
// otherwise the program folder.
std::wstring ResolveSuiteDataDirectory(const std::wstring& programDir);
