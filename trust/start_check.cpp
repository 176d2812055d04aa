#include "trust/start_check.h"

#include "trust/authenticode_win.h"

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

}  // namespace

const std::wstring& GetTrustedPublisher() { return TrustedPublisher(); }

void SetTrustedPublisher(const std::wstring& publisher) { TrustedPublisher() = publisher; }

CStartCheck::CStartCheck(const std::wstring& path)
    : m_path(path),
      m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
  if (!m_file.IsValid()) {
    // Opening a folder starts nothing.
    if (IsDirectory(path)) m_refusal = TrustRefusal::kNone;
  } else if (IsBeyondPortableExecutable(m_file.Get())) {
    // The signature's offsets are 32-bit: a file past 4 GiB carries none that could be valid,
    // and the platform would read all of it to find so.
    m_signature.kind = SignatureKind::kUnsigned;
    m_refusal = DecideStart(m_signature, GetTrustedPublisher());
  } else {
    m_signature = ReadAuthenticode(m_file.Get(), path);
    m_refusal = DecideStart(m_signature, GetTrustedPublisher());
  }
  OutputDebugStringW(DescribeStartDecision(path, m_signature, m_refusal).c_str());
}
