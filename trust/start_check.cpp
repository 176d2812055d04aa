/*
 * Opens the file, reads its signature through the held handle, decides and logs, all in the
 * constructor; the accessors only return what it stored.
 */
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

}  // namespace

const std::wstring& GetTrustedPublisher() { return TrustedPublisher(); }

void SetTrustedPublisher(const std::wstring& publisher) { TrustedPublisher() = publisher; }

CStartCheck::CStartCheck(const std::wstring& path)
    : m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
  // m_refusal is still kUnreadable at this point, so a failed open stays refused unless the path
  // is a folder.
  if (!m_file.IsValid()) {
    // Opening a folder starts nothing.
    if (IsDirectory(path)) m_refusal = TrustRefusal::kNone;
  } else {
    m_signature = ReadAuthenticode(m_file.Get(), path);
    m_refusal = DecideStart(m_signature, GetTrustedPublisher());
  }
  // Runs for each outcome; after a failed open the signature still has its defaults and is logged
  // as unsigned.
  OutputDebugStringW(DescribeStartDecision(path, m_signature, m_refusal).c_str());
}
