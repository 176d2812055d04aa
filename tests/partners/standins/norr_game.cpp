// Stand-in for the maker's game hall "NorrGame.exe": appends its command line and working
// directory to "NorrGame.launches.txt" beside itself (one "cmd=" and one "cwd=" line per
// start, UTF-8), then runs until the event "NorrGameStandInEnd" is set (or ten minutes pass,
// so a failed test leaves nothing behind for long).
#include <windows.h>

#include "standin_files.h"

using namespace norr_standin;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  AppendToFile(OwnDirectory() + L"NorrGame.launches.txt",
               "cmd=" + ToUtf8(GetCommandLineW()) + "\ncwd=" + ToUtf8(cwd) + "\n");
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, L"NorrGameStandInEnd");
  WaitForSingleObject(end, 10 * 60 * 1000);
  return 0;
}
