#pragma once
// The hand-over from the start panel to the download window.
#include <string>

// Creates and shows the download window with the window text `title`. skinBackground empty:
// the built-in background (PNG 105); otherwise the downloaded skin file, which the panel has
// found to exist and decode (ChooseDownloadBackground). The window lives until the program ends;
// it registers its class under the configuration GUID (a second copy wakes it with command
// 2025) and ends the program when it is closed.
void OpenDownloadWindow(const std::wstring& title, const std::wstring& skinBackground);
