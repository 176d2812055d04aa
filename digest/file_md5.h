// File digest used to check the finished installer and to name the program's own
// file in the identity-error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norr {

// Files above this size are hashed over their tail only, which bounds time and memory.
const uint64_t kMd5WindowBytes = 52428800;

struct Md5Range {
  uint64_t nOffset;
  uint64_t nLength;
};

// Which bytes of a file of the given size take part in its digest.
Md5Range GetMd5Range(uint64_t nFileSize);

// Two lowercase hexadecimal digits per byte.
std::string HexDigest(const uint8_t* pBytes, size_t nCount);

// A hexadecimal digest is the same digest in either letter case.
bool HexDigestMatches(const std::string& hex, const std::wstring& expected);

#ifdef _WIN32
// false when the file is missing (digest set to zeros), empty, unreadable, or changed
// size while it was read; the digest is left untouched in the last three cases.
bool ComputeFileMd5(const wchar_t* pszPath, uint8_t digest[16]);
// The whole file's SHA-256; false when it is missing, empty, unreadable or changed size.
bool ComputeFileSha256(const wchar_t* pszPath, uint8_t digest[32]);
#endif

}  // namespace norr
