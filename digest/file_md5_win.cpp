#include <windows.h>

#include <cstring>
#include <vector>

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "framework/win_handles.h"
#include "trust/platform_sha256.h"

namespace norr {

namespace {

HANDLE OpenForReading(const wchar_t* pszPath) {
  return CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Streams the range through the digest in slices: the same result as hashing one
// in-memory buffer, without holding 50 MiB. A short read means the file changed
// under us, which must not pass for a digest of the file.
template <typename Hash>
bool HashRange(HANDLE hFile, const Md5Range& range, Hash& hash) {
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(range.nOffset);
  if (!SetFilePointerEx(hFile, offset, nullptr, FILE_BEGIN)) return false;

  const DWORD kSlice = 1 << 20;
  std::vector<uint8_t> slice(kSlice);
  uint64_t nLeft = range.nLength;
  while (nLeft > 0) {
    DWORD nWant = nLeft < kSlice ? static_cast<DWORD>(nLeft) : kSlice;
    DWORD nRead = 0;
    if (!ReadFile(hFile, slice.data(), nWant, &nRead, nullptr) || nRead != nWant) return false;
    hash.Update(slice.data(), nRead);
    nLeft -= nRead;
  }
  return true;
}

bool OpenedSize(const CScopedFile& file, uint64_t* pnSize) {
  LARGE_INTEGER size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return false;
  *pnSize = static_cast<uint64_t>(size.QuadPart);
  return true;
}

}  // namespace

bool ComputeFileMd5(const wchar_t* pszPath, uint8_t digest[16]) {
  if (pszPath == nullptr || GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES) {
    memset(digest, 0, 16);
    return false;
  }
  CScopedFile file(OpenForReading(pszPath));
  uint64_t nSize = 0;
  if (!OpenedSize(file, &nSize)) return false;
  CMd5 md5;
  if (!HashRange(file.Get(), GetMd5Range(nSize), md5)) return false;
  md5.Final(digest);
  return true;
}

bool ComputeFileSha256(const wchar_t* pszPath, uint8_t digest[32]) {
  if (pszPath == nullptr) return false;
  CScopedFile file(OpenForReading(pszPath));
  uint64_t nSize = 0;
  if (!OpenedSize(file, &nSize)) return false;
  const Md5Range whole = {0, nSize};
  // The platform's hash uses the processor's SHA instructions where there are any: a whole
  // installer of gigabytes takes seconds, not a minute.
  CPlatformSha256 platform;
  if (platform.IsValid()) return HashRange(file.Get(), whole, platform) && platform.Final(digest);
  CSha256 own;
  if (!HashRange(file.Get(), whole, own)) return false;
  own.Final(digest);
  return true;
}

}  // namespace norr
