// Process-wide drawing resources shared by all elements: the measuring memory context and the
// 16-font table. Created on first use, kept until exit.
#pragma once

#include <windows.h>

constexpr int kSomFontCount = 16;

// Memory context compatible with the screen: text measurement and unstretched image draws.
HDC GetSomMemDC();
// Font n of the shared table (0..15); font 2 for an index out of range.
HFONT GetSomFont(int nIndex);
// True on operating systems with major version 6 or later.
bool IsSomVistaOrLater();
// "微软雅黑" from major version 6 on, else the fallback face.
const wchar_t* SomModernFace(const wchar_t* pszFallback);
// A font derived from the system's default GUI font; weight 0 keeps the default weight.
HFONT CreateSomFont(const wchar_t* pszFace, LONG nHeight, LONG nWeight, bool bUnderline, bool bItalic);
