#pragma once
// The operating-system tag of the identity-error report: the OS code followed directly by the
// service-pack major number, e.g. 81 for Windows 7 with Service Pack 1.
#include <cstdint>
#include <string>

namespace norr {

struct OsVersion {
  uint32_t nPlatformId;
  uint32_t nMajor;
  uint32_t nMinor;
};

int GetOsCode(const OsVersion& version);
// Bits 8 to 15 of the "CSDVersion" value.
int ServicePackFromCsdVersion(uint32_t nCsdVersion);
std::wstring FormatOsTag(int nOsCode, int nServicePack);

#ifdef _WIN32
// Where the tag's inputs come from; tests put other sources in.
struct OsTagSource {
  bool (*pfnQueryVersion)(OsVersion* pVersion);
  bool (*pfnReadCsdVersion)(uint32_t* pnValue);
};
// Null restores the platform's version query and registry value.
void SetOsTagSource(const OsTagSource* pSource);
std::wstring GetOsTag();
#endif

}  // namespace norr
