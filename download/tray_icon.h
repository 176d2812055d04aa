#pragma once
// The download window's notification-area icon: its record and its tip.
#include <cstddef>
#include <string>

const unsigned kTrayIconId = 32513;
const unsigned kTrayCallbackMessage = 2025;
// The record's tip field holds this many characters and a terminator.
const size_t kTrayTipMaxChars = 127;

// "Norr游戏下载器-" + game name + "专版", cut to fit the tip field.
std::wstring MakeTrayTip(const std::wstring& gameName);
// The tip once the icon goes.
std::wstring MakeRemovedTrayTip();
// At most kTrayTipMaxChars characters, never half of a surrogate pair.
std::wstring CutTrayTip(const std::wstring& tip);

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

// Window, id, callback message, icon and tip, with the flags saying they are present.
NOTIFYICONDATAW MakeTrayIconData(HWND hWnd, HICON hIcon, const std::wstring& tip);
bool AddTrayIcon(HWND hWnd, HICON hIcon, const std::wstring& tip);
bool DeleteTrayIcon(HWND hWnd, const std::wstring& tip);

// Where the records go; tests watch them. Null restores Shell_NotifyIconW.
typedef BOOL(WINAPI* TrayNotifier)(DWORD dwMessage, PNOTIFYICONDATAW pData);
void SetTrayNotifier(TrayNotifier pfnNotifier);
#endif
