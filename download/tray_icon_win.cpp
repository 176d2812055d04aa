/*
 * Builds the notification-area record and passes it to the shell, or to the function set through
 * SetTrayNotifier. Adding and deleting use the same window and icon id, the pair by which the
 * shell finds the icon.
 */
#include <cwchar>

#include "download/tray_icon.h"

#ifdef _M_IX86
static_assert(sizeof(NOTIFYICONDATAW) == 956, "the full, current notification icon record");
#endif

namespace {

TrayNotifier g_pfnNotifier = nullptr;

BOOL Notify(DWORD dwMessage, NOTIFYICONDATAW* pData) {
  return (g_pfnNotifier != nullptr ? g_pfnNotifier : Shell_NotifyIconW)(dwMessage, pData);
}

}  // namespace

void SetTrayNotifier(TrayNotifier pfnNotifier) { g_pfnNotifier = pfnNotifier; }

NOTIFYICONDATAW MakeTrayIconData(HWND hWnd, HICON hIcon, const std::wstring& tip) {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = hWnd;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = hIcon;
  const std::wstring cut = CutTrayTip(tip);
  // Copies at most 127 of the field's 128 characters; the zeroed record supplies the terminator.
  wcsncpy(data.szTip, cut.c_str(), sizeof(data.szTip) / sizeof(data.szTip[0]) - 1);
  return data;
}

bool AddTrayIcon(HWND hWnd, HICON hIcon, const std::wstring& tip) {
  NOTIFYICONDATAW data = MakeTrayIconData(hWnd, hIcon, tip);
  return Notify(NIM_ADD, &data) != FALSE;
}

bool DeleteTrayIcon(HWND hWnd, const std::wstring& tip) {
  // Removal needs no icon handle, so null is passed.
  NOTIFYICONDATAW data = MakeTrayIconData(hWnd, nullptr, tip);
  return Notify(NIM_DELETE, &data) != FALSE;
}
