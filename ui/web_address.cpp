/*
 * Decides by scheme, length and single characters whether a string counts as a web address,
 * without parsing host or path.
 */
#include "web_address.h"

#include <cwctype>

namespace {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    // Only the text is lowered, so the prefix must be given in lower case.
    if (i >= text.size() || std::towlower(text[i]) != static_cast<wint_t>(prefix[i])) return false;
  }
  return true;
}

}  // namespace

bool IsWebAddress(const std::wstring& address) {
  size_t schemeLength = 0;
  if (StartsWithNoCase(address, L"http://")) {
    schemeLength = 7;
  } else if (StartsWithNoCase(address, L"https://")) {
    schemeLength = 8;
  } else {
    return false;
  }
  if (address.size() <= schemeLength) return false;
  for (wchar_t c : address) {
    if (c < 0x20 || c == 0x7f || c == L'"') return false;
  }
  return true;
}
