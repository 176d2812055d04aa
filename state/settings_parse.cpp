#include "state/settings_parse.h"

#include <cwctype>

bool ParseStateFlag(const std::wstring& text) { return text == L"1"; }

uint64_t ParseHarbelSize(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
    if (value > (UINT64_MAX - digit) / 10) return kDefaultHarbelSize;  // no such installer
    value = value * 10 + digit;
    any = true;
  }
  // Older copies wrote the low 32 bits as a signed number; a negative text is such a wrapped
  // size and tells nothing reliable.
  if (!any || negative || value == 0) return kDefaultHarbelSize;
  return value;
}

std::wstring FormatHarbelSize(uint64_t nSize) { return std::to_wstring(nSize); }

bool IsQuitAnswer(const std::wstring& text) { return text == L"1" || text == L"2"; }

uint64_t ParseSpeedLimit(const std::wstring& text) {
  for (uint64_t nChoice : kSpeedLimitChoices)
    if (text == std::to_wstring(nChoice)) return nChoice;
  return 0;
}
