/*
 * Turns number texts into integers without throwing, each function with its own answer to bad
 * input: the content length falls back to 0, the game size reports failure, and the decimal long
 * clamps.
 */
#include "config/number_text.h"

#include <cwchar>
#include <cwctype>

namespace norr {

uint64_t ParseContentLengthText(const wchar_t* pszText) {
  if (pszText == nullptr) return 0;
#ifdef _WIN32
  return _wcstoui64(pszText, nullptr, 0);
#else
  return std::wcstoull(pszText, nullptr, 0);
#endif
}

bool ParseGameSizeText(const wchar_t* pszText, uint64_t* pnValue) {
  if (pszText == nullptr) return false;
  const wchar_t* p = pszText;
  while (*p != L'\0' && std::iswspace(*p)) ++p;
  if (*p < L'0' || *p > L'9') return false;
  uint64_t value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    unsigned digit = static_cast<unsigned>(*p - L'0');
    // Tests before multiplying, so value never wraps: 1844674407370955161 may still take a 5,
    // giving UINT64_MAX, but not a 6.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *pnValue = value;
  return true;
}

int32_t ParseDecimalLongText(const wchar_t* pszText) {
  if (pszText == nullptr) return 0;
  const wchar_t* p = pszText;
  while (*p != L'\0' && std::iswspace(*p)) ++p;
  const bool negative = *p == L'-';
  if (*p == L'-' || *p == L'+') ++p;
  // The negative side reaches one further, to 2147483648; widening to 64 bits first keeps that
  // negation from overflowing.
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + (*p - L'0');
    if (value > limit) {
      value = limit;
      while (p[1] >= L'0' && p[1] <= L'9') ++p;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace norr
