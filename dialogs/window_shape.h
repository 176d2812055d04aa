#pragma once
// The outline of the prompts and the start panel.
#include <windows.h>

constexpr int kWindowCornerCut = 9;

// Sets the window region to the client rectangle with each corner cut by 9 pixels: the polygon
// (9, 0), (w-9, 0), (w, 9), (w, h-9), (w-9, h), (9, h), (0, h-9), (0, 9), alternate fill.
void SetCutCornerRegion(HWND hWnd);
