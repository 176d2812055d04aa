#include "stats/statistics_queries.h"

namespace norr {
namespace {

// "%d" of the low 32 bits.
std::wstring Low32(int64_t nValue) {
  // Bit 31 becomes the sign: 2147483648 prints as -2147483648, and 4294967296 as 0.
  return std::to_wstring(static_cast<int32_t>(static_cast<uint32_t>(nValue)));
}

std::wstring GameMidVer(const std::wstring& guid, const std::wstring& mid,
                        const std::wstring& ver) {
  // Begins with an ampersand, so it has to follow a first parameter.
  return L"&game=" + guid + L"&mid=" + mid + L"&ver=" + ver;
}

}  // namespace

int32_t DownloadMinutes(int64_t nTotalMilliseconds) {
  // Both divisions drop the remainder: 119999 ms gives 119 s, then 1 minute.
  return static_cast<int32_t>(static_cast<uint32_t>(nTotalMilliseconds / 1000 / 60));
}

std::wstring BuildSetupBoxQuery(int nFrom, const std::wstring& mid, const std::wstring& ver) {
  return L"?action=setupbox&from=" + std::to_wstring(nFrom) + L"&mid=" + mid + L"&ver=" + ver;
}

std::wstring BuildDownloadSuccessQuery(const std::wstring& guid, const std::wstring& mid,
                                       const std::wstring& ver, int nPercent, uint64_t nBytes,
                                       int64_t nTotalMilliseconds) {
  const std::wstring minutes = std::to_wstring(DownloadMinutes(nTotalMilliseconds));
  // The same minutes go out as from and as dltime; dlsize is in whole KiB, so 1536 bytes print as
  // 1.
  return L"?action=dlsuccess&name=" + guid + L"&from=" + minutes + L"&mid=" + mid + L"&ver=" + ver +
         L"&dlsizepct=" + std::to_wstring(nPercent) + L"&dlsize=" +
         Low32(static_cast<int64_t>(nBytes / 1024)) + L"&dltime=" + minutes + L"&";
}

std::wstring BuildIdentityErrorQuery(const std::wstring& md5Hex, const std::wstring& mid,
                                     const std::wstring& ver, const std::wstring& osTag,
                                     const std::wstring& errorTag) {
  return L"?action=uuiderror&name=" + md5Hex + L"&mid=" + mid + L"&ver=" + ver + L"&w=" + osTag +
         L"&e=" + errorTag;
}

std::wstring BuildStartupEventQuery(const std::wstring& guid, const std::wstring& mid,
                                    const std::wstring& ver) {
  return L"?action=1" + GameMidVer(guid, mid, ver);
}

std::wstring BuildDownloadEventQuery(int nKind, int nPercent, uint64_t nBytes, int nCg, int nCwdm,
                                     const std::wstring& guid, const std::wstring& mid,
                                     const std::wstring& ver) {
  const std::wstring action = L"?action=" + std::to_wstring(nPercent);
  if (nKind < 0) return std::wstring();
  if (nKind == 0) return action + L"&tg=" + std::to_wstring(nBytes) + GameMidVer(guid, mid, ver);
  if (nKind <= 2) return action + GameMidVer(guid, mid, ver);
  return action + L"&cg=" + std::to_wstring(nCg) + L"&cwdm=" + std::to_wstring(nCwdm) +
         GameMidVer(guid, mid, ver);
}

}  // namespace norr
