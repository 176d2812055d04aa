/*
 * Reduces a Windows version and a service-pack word to the digits of the report's tag, by
 * arithmetic alone; a version outside the table gets 0.
 */
#include "stats/os_tag.h"

namespace norr {

int GetOsCode(const OsVersion& v) {
  switch (v.nPlatformId) {
    case 0:  // Win32s
      return 1;
    case 1:  // Windows 9x family
      if (v.nMajor == 4 && (v.nMinor == 0 || v.nMinor == 10)) return 2;
      if (v.nMajor == 4 && v.nMinor == 90) return 3;
      return 0;
    case 2:  // NT family
      if (v.nMajor <= 4) return 4;
      if (v.nMajor == 5 && v.nMinor <= 1) return 5 + static_cast<int>(v.nMinor);
      // Version 6.1 gives 7 + 1 = 8; 6.3 and 10.0 fall through to 0.
      if (v.nMajor == 6 && v.nMinor <= 2) return 7 + static_cast<int>(v.nMinor);
      return 0;
    default:
      return 0;
  }
}

int ServicePackFromCsdVersion(uint32_t nCsdVersion) {
  // 0x0300 gives 3; the low byte is dropped.
  return static_cast<int>((nCsdVersion & 0xFFFF) >> 8);
}

std::wstring FormatOsTag(int nOsCode, int nServicePack) {
  return std::to_wstring(nOsCode) + std::to_wstring(nServicePack);
}

}  // namespace norr
