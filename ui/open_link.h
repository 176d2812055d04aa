#pragma once
// Opening addresses with the shell. Both refuse anything that is not a web address
// (IsWebAddress) and return false for it without starting anything.
#include <string>

// The shell's "open" verb with SW_SHOW: links of the configuration (promotion, feedback, a
// newer downloader).
bool OpenWebAddress(const std::wstring& url);

// Opens a link in the user's browser: the shell's "open" without error dialogs, and when that
// fails Internet Explorer with the link as its argument.
bool OpenLinkInBrowser(const std::wstring& url);
