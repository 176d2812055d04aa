#include "trust/start_check.h"

#include "trust/authenticode_win.h"
#include "trust/platform_sha256.h"

#include <vector>

namespace {

std::wstring& TrustedPublisher() {
  static std::wstring publisher = L"" NORR_TRUSTED_PUBLISHER_TEXT;
  return publisher;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsBeyondPortableExecutable(HANDLE hFile) {
  LARGE_INTEGER size;
  return GetFileSizeEx(hFile, &size) && size.QuadPart > 0xFFFFFFFFll;
}

// The held file's SHA-256 from its first byte, in lowercase hex; empty when unreadable.
std::string HeldFileSha256(HANDLE hFile) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN)) return std::string();
  CPlatformSha256 hash;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD nRead = 0;
    if (!ReadFile(hFile, buffer.data(), static_cast<DWORD>(buffer.size()), &nRead, nullptr))
      return std::string();
    if (nRead == 0) break;
    if (!hash.Update(buffer.data(), nRead)) return std::string();
  }
  uint8_t digest[32];
  if (!hash.Final(digest)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

TrustRefusal Decide(HANDLE hFile, const SignatureCheck& signature, const StartRule& rule) {
  if (!rule.bFetched) return DecideStart(signature, GetTrustedPublisher());
  const std::string fileSha256 = rule.sha256.empty() ? std::string() : HeldFileSha256(hFile);
  return DecideFetchedStart(signature, GetTrustedPublisher(), rule.sha256, fileSha256);
}

}  // namespace

const std::wstring& GetTrustedPublisher() { return TrustedPublisher(); }

void SetTrustedPublisher(const std::wstring& publisher) { TrustedPublisher() = publisher; }

CStartCheck::CStartCheck(const std::wstring& path, const StartRule& rule)
    : m_path(path),
      m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
  if (!m_file.IsValid()) {
    // Opening a folder starts nothing; a fetched program is a file.
    if (!rule.bFetched && IsDirectory(path)) m_refusal = TrustRefusal::kNone;
  } else if (IsBeyondPortableExecutable(m_file.Get())) {
    // The signature's offsets are 32-bit: a file past 4 GiB carries none that could be valid,
    // and the platform would read all of it to find so.
    m_signature.kind = SignatureKind::kUnsigned;
    m_refusal = Decide(m_file.Get(), m_signature, rule);
  } else {
    m_signature = ReadAuthenticode(m_file.Get(), path);
    m_refusal = Decide(m_file.Get(), m_signature, rule);
  }
  OutputDebugStringW(DescribeStartDecision(path, m_signature, m_refusal).c_str());
}
