// Checks of a downloaded installer against the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "download/download_decisions.h"

namespace norr {

// The size of an existing file; 0 when it cannot be opened.
uint64_t GetFileSize64(const wchar_t* pszPath);


// Lowercase hexadecimal SHA-256 of the whole file; "" when it cannot be read.
std::string FileSha256Hex(const wchar_t* pszPath);
// Text that should be ASCII (a digest), any other character made a '?'.
std::string AsciiText(const std::wstring& text);

}  // namespace norr
