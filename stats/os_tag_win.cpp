/*
 * Collects the version and service pack from the system and formats them as the tag. GetOsTag
 * reaches both through g_pSource, which points at the platform's functions until SetOsTagSource
 * replaces it. An input that cannot be read counts as 0, so a tag comes out even when both fail:
 * "00".
 */
#include <windows.h>

#include "stats/os_tag.h"

namespace norr {
namespace {

bool QueryPlatformVersion(OsVersion* pVersion) {
  OSVERSIONINFOEXW extended = {};
  extended.dwOSVersionInfoSize = sizeof(extended);
  OSVERSIONINFOW basic = {};
  basic.dwOSVersionInfoSize = sizeof(basic);
  const OSVERSIONINFOW* pInfo = nullptr;
  // The extended structure begins with the same fields as the basic one, and its size field tells
  // the call which was passed. The basic form is tried only if the extended one is refused.
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)))
    pInfo = reinterpret_cast<const OSVERSIONINFOW*>(&extended);
  else if (GetVersionExW(&basic))
    pInfo = &basic;
  if (pInfo == nullptr) return false;
  *pVersion = OsVersion{pInfo->dwPlatformId, pInfo->dwMajorVersion, pInfo->dwMinorVersion};
  return true;
}

bool ReadPlatformCsdVersion(uint32_t* pnValue) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Windows", 0,
                    KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
    return false;
  DWORD dwValue = 0;
  DWORD dwSize = sizeof(dwValue);
  DWORD dwType = 0;
  LONG nResult = RegQueryValueExW(hKey, L"CSDVersion", nullptr, &dwType,
                                  reinterpret_cast<BYTE*>(&dwValue), &dwSize);
  RegCloseKey(hKey);
  // The type is checked too, since four bytes of another type would also be read without an error.
  if (nResult != ERROR_SUCCESS || dwType != REG_DWORD) return false;
  *pnValue = dwValue;
  return true;
}

const OsTagSource kPlatformSource = {&QueryPlatformVersion, &ReadPlatformCsdVersion};
const OsTagSource* g_pSource = &kPlatformSource;

}  // namespace

void SetOsTagSource(const OsTagSource* pSource) {
  // Only the pointer is kept, so the source must outlive its use, and both of its functions must
  // be set.
  g_pSource = pSource != nullptr ? pSource : &kPlatformSource;
}

std::wstring GetOsTag() {
  OsVersion version = {};
  int nOsCode = g_pSource->pfnQueryVersion(&version) ? GetOsCode(version) : 0;
  uint32_t nCsdVersion = 0;
  int nServicePack =
      g_pSource->pfnReadCsdVersion(&nCsdVersion) ? ServicePackFromCsdVersion(nCsdVersion) : 0;
  return FormatOsTag(nOsCode, nServicePack);
}

}  // namespace norr
