#include <windows.h>

#include <cstring>
#include <vector>

#include "download/file_md5.h"
#include "download/md5.h"
#include "framework/win_handles.h"

namespace norr {

namespace {

HANDLE OpenForReading(const wchar_t* pszPath) {
  return CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Streams the range through the digest in slices: the same result as hashing one
// in-memory buffer, without holding 50 MiB. A short read means the file changed
// under us, which must not pass for a digest of the file.
bool HashRange(HANDLE hFile, const Md5Range& range, uint8_t digest[16]) {
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(range.nOffset);
  if (!SetFilePointerEx(hFile, offset, nullptr, FILE_BEGIN)) return false;

  const DWORD kSlice = 1 << 20;
  std::vector<uint8_t> slice(kSlice);
  CMd5 md5;
  uint64_t nLeft = range.nLength;
  while (nLeft > 0) {
    DWORD nWant = nLeft < kSlice ? static_cast<DWORD>(nLeft) : kSlice;
    DWORD nRead = 0;
    if (!ReadFile(hFile, slice.data(), nWant, &nRead, nullptr) || nRead != nWant) return false;
    md5.Update(slice.data(), nRead);
    nLeft -= nRead;
  }
  md5.Final(digest);
  return true;
}

}  // namespace

bool ComputeFileMd5(const wchar_t* pszPath, uint8_t digest[16]) {
  if (pszPath == nullptr || GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES) {
    memset(digest, 0, 16);
    return false;
  }
  CScopedFile file(OpenForReading(pszPath));
  if (!file.IsValid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return false;
  return HashRange(file.Get(), GetMd5Range(static_cast<uint64_t>(size.QuadPart)), digest);
}

}  // namespace norr
