// Stand-in for the user's web browser: appends its command line to "browser.opened.txt"
// beside itself (UTF-8, one line per start) and ends.
#include <windows.h>

#include "standin_files.h"

using namespace norr_standin;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int) {
  return AppendToFile(OwnDirectory() + L"browser.opened.txt", ToUtf8(cmdLine) + "\n") ? 0 : 1;
}
