#pragma once
// Screenshots of Windows test programs: what the screen shows of a window, saved as PNG so
// that a person can look at it.
#include <windows.h>

#include <string>

// Copies the window's rectangle from the screen and writes it as an RGB PNG file. The window
// should be on top (GUI tests run one at a time on their own display).
bool SaveWindowScreenshot(HWND hWnd, const std::wstring& path);

// The folder named by NORR_SCREENSHOT_DIR at build time (a Wine path), created on demand, with
// the file name appended; empty when the tests were built without one.
std::wstring ScreenshotPath(const std::wstring& fileName);
