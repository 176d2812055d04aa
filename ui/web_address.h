#pragma once
// Addresses that come from the configuration or from a web page are remote input: only web
// addresses may reach the shell, never a local path, a "file:" URL or a program.
#include <string>

// True for an "http://" or "https://" address (scheme in any letter case) with something after
// the scheme and no control characters or double quotes.
bool IsWebAddress(const std::wstring& address);
