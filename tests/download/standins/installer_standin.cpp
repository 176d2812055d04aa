// Stands in for a game installer: records that it ran, with its command line, in the file
// named after itself with ".ran" appended, and exits.
#include <windows.h>

#include "standin_files.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return norr_standin::RecordRunBesideSelf() ? 0 : 1;
}
