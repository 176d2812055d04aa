#include <windows.h>

#include <memory>
#include <vector>

#include "digest/file_md5.h"
#include "digest/installer_digests.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "trust/platform_sha256.h"

namespace norr {

namespace {

// The platform's SHA-256 (the processor's instructions where there are any), else our own.
class CAnySha256 {
 public:
  void Update(const void* pData, size_t nBytes) {
    if (m_platform.IsValid()) {
      m_bFailed |= !m_platform.Update(pData, nBytes);
    } else {
      m_own.Update(pData, nBytes);
    }
  }
  bool Final(uint8_t digest[32]) {
    if (!m_platform.IsValid()) {
      m_own.Final(digest);
      return true;
    }
    return m_platform.Final(digest) && !m_bFailed;
  }

 private:
  CPlatformSha256 m_platform;
  CSha256 m_own;
  bool m_bFailed = false;
};

bool FileSizeOf(HANDLE hFile, uint64_t* pnSize) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size) || size.QuadPart < 0) return false;
  *pnSize = static_cast<uint64_t>(size.QuadPart);
  return true;
}

// Feeds the part of the slice [nAt, nAt + nBytes) that lies in the MD5's window.
void FeedMd5Window(CMd5& md5, const Md5Range& window, uint64_t nAt, const uint8_t* pBytes,
                   size_t nBytes) {
  const uint64_t nEnd = nAt + nBytes;
  const uint64_t nFrom = nAt > window.nOffset ? nAt : window.nOffset;
  const uint64_t nWindowEnd = window.nOffset + window.nLength;
  const uint64_t nTo = nEnd < nWindowEnd ? nEnd : nWindowEnd;
  if (nFrom < nTo) md5.Update(pBytes + (nFrom - nAt), static_cast<size_t>(nTo - nFrom));
}

}  // namespace

InstallerDigests ComputeInstallerDigests(void* hFile, const DigestRequest& request,
                                         ReadProgress* pProgress) {
  InstallerDigests result;
  if (!FileSizeOf(hFile, &result.nSize)) return result;
  const ReadPlan plan = PlanDigestRead(request, result.nSize);
  const Md5Range window = GetMd5Range(result.nSize);
  if (pProgress) pProgress->nTotal = plan.nLength;

  LARGE_INTEGER start;
  start.QuadPart = static_cast<LONGLONG>(plan.nOffset);
  if (!SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN)) return result;
  CMd5 md5;
  CAnySha256 sha256;
  const DWORD kSlice = 4 << 20;
  std::vector<uint8_t> slice(kSlice);
  uint64_t nAt = plan.nOffset;
  const uint64_t nEnd = plan.nOffset + plan.nLength;
  while (nAt < nEnd) {
    if (pProgress && pProgress->bCancel) {
      result.outcome = DigestOutcome::kCancelled;
      return result;
    }
    const DWORD nWant = nEnd - nAt < kSlice ? static_cast<DWORD>(nEnd - nAt) : kSlice;
    DWORD nRead = 0;
    if (!ReadFile(hFile, slice.data(), nWant, &nRead, nullptr) || nRead != nWant) return result;
    if (request.bSha256) sha256.Update(slice.data(), nRead);
    if (request.bMd5) FeedMd5Window(md5, window, nAt, slice.data(), nRead);
    nAt += nRead;
    if (pProgress) pProgress->nDone = nAt - plan.nOffset;
  }
  uint64_t nSizeAfter = 0;
  if (!FileSizeOf(hFile, &nSizeAfter) || nSizeAfter != result.nSize) return result;
  if (request.bMd5) {
    uint8_t digest[CMd5::kDigestSize];
    md5.Final(digest);
    result.md5Hex = HexDigest(digest, sizeof digest);
  }
  if (request.bSha256) {
    uint8_t digest[32];
    if (!sha256.Final(digest)) return result;
    result.sha256Hex = HexDigest(digest, sizeof digest);
  }
  result.outcome = DigestOutcome::kDone;
  return result;
}

}  // namespace norr
