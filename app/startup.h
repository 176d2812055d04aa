#pragma once
#include <windows.h>

// The program's entry steps; returns the process exit code (always 0).
int ProgramMain(HINSTANCE hInstance);

// Runs the start panel and the main message loop; returns the WM_QUIT wParam.
int Run(LPWSTR lpCmdLine = nullptr, int nCmdShow = SW_SHOWDEFAULT);
