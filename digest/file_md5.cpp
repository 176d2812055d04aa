/*
 * Picks the part of a file that its digest covers, and writes and compares digests as hexadecimal
 * text.
 */
#include "digest/file_md5.h"

namespace norr {

Md5Range GetMd5Range(uint64_t nFileSize) {
  if (nFileSize <= kMd5WindowBytes) return Md5Range{0, nFileSize};
  // A file of 52428801 bytes is hashed from offset 1, so its first byte does not count.
  return Md5Range{nFileSize - kMd5WindowBytes, kMd5WindowBytes};
}

std::string HexDigest(const uint8_t* pBytes, size_t nCount) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(nCount * 2);
  for (size_t i = 0; i < nCount; ++i) {
    text.push_back(kDigits[pBytes[i] >> 4]);
    text.push_back(kDigits[pBytes[i] & 0x0F]);
  }
  return text;
}

bool HexDigestMatches(const std::string& hex, const std::wstring& expected) {
  if (hex.size() != expected.size()) return false;
  for (size_t i = 0; i < hex.size(); ++i) {
    // The cast keeps a char above 0x7F from being sign-extended when it is widened.
    wchar_t a = static_cast<unsigned char>(hex[i]);
    wchar_t b = expected[i];
    if (a >= L'A' && a <= L'Z') a += L'a' - L'A';
    if (b >= L'A' && b <= L'Z') b += L'a' - L'A';
    if (a != b) return false;
  }
  return true;
}

}  // namespace norr
