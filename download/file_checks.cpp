#include "download/file_checks.h"

#include <windows.h>

#include "digest/file_md5.h"
#include "framework/win_handles.h"

namespace norr {

uint64_t GetFileSize64(const wchar_t* pszPath) {
  // Sharing is for reading only, so the open fails, and the size reads as 0, while another program
  // holds the file open for writing.
  CScopedFile file(CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return 0;
  LARGE_INTEGER size;
  // A negative size would turn into a huge number in the unsigned cast.
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

std::string FileSha256Hex(const wchar_t* pszPath) {
  uint8_t digest[32] = {};
  if (!ComputeFileSha256(pszPath, digest)) return std::string();
  return HexDigest(digest, sizeof(digest));
}

std::string AsciiText(const std::wstring& text) {
  std::string out;
  // Plain narrowing could turn a foreign character into a valid digit: U+0141 would become 'A'. A
  // '?' matches no hexadecimal digit.
  for (wchar_t c : text) out += static_cast<char>(c < 0x80 ? c : '?');
  return out;
}

}  // namespace norr
