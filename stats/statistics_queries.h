#pragma once
// Query texts of the statistics events. Values are inserted as they are, without
// percent-encoding, exactly as the statistics service reads them.
#include <cstdint>
#include <string>

namespace norr {

// Whole minutes of a millisecond total, truncated, as the low 32 bits printed with "%d".
int32_t DownloadMinutes(int64_t nTotalMilliseconds);

std::wstring BuildSetupBoxQuery(int nFrom, const std::wstring& mid, const std::wstring& ver);
std::wstring BuildDownloadSuccessQuery(const std::wstring& guid, const std::wstring& mid,
                                       const std::wstring& ver, int nPercent, uint64_t nBytes,
                                       int64_t nTotalMilliseconds);
std::wstring BuildIdentityErrorQuery(const std::wstring& md5Hex, const std::wstring& mid,
                                     const std::wstring& ver, const std::wstring& osTag,
                                     const std::wstring& errorTag);
std::wstring BuildStartupEventQuery(const std::wstring& guid, const std::wstring& mid,
                                    const std::wstring& ver);
// Empty for a negative kind.
std::wstring BuildDownloadEventQuery(int nKind, int nPercent, uint64_t nBytes, int nCg, int nCwdm,
                                     const std::wstring& guid, const std::wstring& mid,
                                     const std::wstring& ver);

}  // namespace norr
