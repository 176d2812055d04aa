#pragma once
#include <windows.h>

// Enter and Esc keystrokes never reach a window of the program: the start panel's filter
// consumes every key message WM_KEYDOWN..0x109 carrying VK_RETURN or VK_ESCAPE.
inline bool IsSwallowedKeyMessage(UINT message, WPARAM wParam) {
  return message >= WM_KEYDOWN && message <= 0x109 && (wParam == VK_RETURN || wParam == VK_ESCAPE);
}
