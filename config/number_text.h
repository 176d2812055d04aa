// Number texts from servers and documents, parsed the way the platform's C runtime would.
#pragma once

#include <cstdint>

namespace norr {

// _wcstoui64 with base 0: leading white space skipped, "0x" hexadecimal, a leading "0"
// octal, else decimal; text without digits gives 0.
uint64_t ParseContentLengthText(const wchar_t* pszText);

// "%I64u ": leading white space, then decimal digits. Returns false and leaves the value
// alone when there are no leading digits or the number does not fit 64 bits.
bool ParseGameSizeText(const wchar_t* pszText, uint64_t* pnValue);

// wcstol with base 10 and a 32-bit long: leading white space, an optional sign, decimal
// digits; text without digits gives 0 and values beyond the 32-bit range give its limit.
int32_t ParseDecimalLongText(const wchar_t* pszText);

}  // namespace norr
