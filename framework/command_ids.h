#pragma once
// Window command ids and private messages shared across windows and processes.

// WM_COMMAND ids.
constexpr unsigned kCmdBringToFront = 2025;  // also the tray icon's callback message
constexpr unsigned kCmdQuit = 2026;

// Private window messages.
constexpr unsigned kMsgInitProgress = 2024;  // initialization worker -> start panel
constexpr unsigned kMsgWebViewFailed = 3232;
// 3233 and 3235 are the game hall hand-off's refusal and failure (partners/).
constexpr unsigned kMsgInstallerChecked = 3234;  // installer check thread -> download window
