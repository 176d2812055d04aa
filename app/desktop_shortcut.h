#pragma once
#include <windows.h>

// Puts a shortcut to the program on the desktop, replacing one of the same name: named after
// the program file's base name, target the program, description its file name. Failures are
// silent.
void CreateDesktopShortcut(HWND hWnd);
