#include "config/trusted_roots.h"

#include <wincrypt.h>

namespace {

DWORD WINAPI ReadTrustedRoots(LPVOID) {
  // Opening the store is what reads it; the chain checks of every later request reuse it.
  HCERTSTORE hStore = CertOpenSystemStoreW(0, L"ROOT");
  if (hStore != nullptr) CertCloseStore(hStore, 0);
  return 0;
}

}  // namespace

bool IsHttpsUrl(const std::wstring& url) {
  static const wchar_t kScheme[] = L"https://";
  const size_t n = sizeof kScheme / sizeof kScheme[0] - 1;
  return url.size() > n && _wcsnicmp(url.c_str(), kScheme, n) == 0;
}

bool CTrustedRootsReader::StartFor(const std::wstring& url) {
  if (m_hThread != nullptr || !IsHttpsUrl(url)) return false;
  m_hThread = CreateThread(nullptr, 0, &ReadTrustedRoots, nullptr, 0, nullptr);
  return m_hThread != nullptr;
}

void CTrustedRootsReader::Wait() {
  if (m_hThread == nullptr) return;
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}
