#pragma once
// Draws a prompt's message into its 235-pixel band (see message_layout.h) with "宋体" at 12
// pixels, transparent, in the context's current text colour.
#include <windows.h>

#include <string>

void DrawPromptMessage(HDC hDC, const RECT& rcClient, const std::wstring& strMessage);

// The characters of a message as drawn one at a time: a surrogate pair stays together.
std::wstring::size_type NextCharLength(const std::wstring& text, std::wstring::size_type nAt);
