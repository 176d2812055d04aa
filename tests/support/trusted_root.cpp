/*
 * Decodes a PEM certificate to DER, adds it to the current user's Root system store and commits
 * the store; the destructor deletes the certificate and commits again. Reading the file reports
 * failure as an empty string. The constructor returns early when a step before the add fails,
 * which leaves the added context null, and that null is what IsTrusted reports.
 */
#include "trusted_root.h"

#include <vector>

std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD nRead = 0;
  if (!bytes.empty() && !ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &nRead, nullptr))
    bytes.clear();
  CloseHandle(file);
  return bytes;
}

CTrustedTestRoot::CTrustedTestRoot(const std::wstring& pemPath) {
  const std::string pem = ReadWholeFile(pemPath);
  DWORD nSize = 0;
  // With a null buffer the call only reports the decoded length; the second call fills a buffer of
  // that size.
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                           CRYPT_STRING_BASE64HEADER, nullptr, &nSize, nullptr,
                                           nullptr))
    return;
  std::vector<BYTE> der(nSize);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &nSize, nullptr, nullptr))
    return;
  m_hRoot = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (m_hRoot == nullptr) return;
  // A matching certificate already in the store is replaced, so one left by an interrupted run
  // does not make the add fail.
  CertAddEncodedCertificateToStore(m_hRoot, X509_ASN_ENCODING, der.data(), nSize,
                                   CERT_STORE_ADD_REPLACE_EXISTING, &m_pAdded);
  // Written through to the registry now, where the chain engine reads the roots.
  CertControlStore(m_hRoot, 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

CTrustedTestRoot::~CTrustedTestRoot() {
  // Deleting frees the context it is given; the commit takes it out of the registry.
  if (m_pAdded) CertDeleteCertificateFromStore(m_pAdded);
  if (m_hRoot) {
    CertControlStore(m_hRoot, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(m_hRoot, 0);
  }
}
