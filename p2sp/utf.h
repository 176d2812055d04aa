#pragma once
// UTF-16 <-> UTF-8 for the exports' strings; invalid sequences become U+FFFD.
#include <string>

namespace norr::p2sp {

std::string Utf8FromUtf16(const char16_t* text, size_t length);
std::u16string Utf16FromUtf8(const std::string& text);

}  // namespace norr::p2sp
