#include "machineid/sha256_digest.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

class CAlgorithm {
 public:
  CAlgorithm() {
    if (BCryptOpenAlgorithmProvider(&m_hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
      m_hAlgorithm = nullptr;
  }
  ~CAlgorithm() {
    if (m_hAlgorithm != nullptr) BCryptCloseAlgorithmProvider(m_hAlgorithm, 0);
  }
  BCRYPT_ALG_HANDLE Get() const { return m_hAlgorithm; }

 private:
  BCRYPT_ALG_HANDLE m_hAlgorithm = nullptr;  // owned
};

class CHash {
 public:
  explicit CHash(BCRYPT_ALG_HANDLE algorithm) {
    if (BCryptCreateHash(algorithm, &m_hHash, nullptr, 0, nullptr, 0, 0) != 0) m_hHash = nullptr;
  }
  ~CHash() {
    if (m_hHash != nullptr) BCryptDestroyHash(m_hHash);
  }
  BCRYPT_HASH_HANDLE Get() const { return m_hHash; }

 private:
  BCRYPT_HASH_HANDLE m_hHash = nullptr;  // owned
};

}  // namespace

bool Sha256OfText(const std::wstring& text, uint8_t digest[32]) {
  CAlgorithm algorithm;
  if (algorithm.Get() == nullptr) return false;
  CHash hash(algorithm.Get());
  if (hash.Get() == nullptr) return false;
  auto* bytes = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(text.data()));
  const ULONG size = static_cast<ULONG>(text.size() * sizeof(wchar_t));
  return BCryptHashData(hash.Get(), bytes, size, 0) == 0 &&
         BCryptFinishHash(hash.Get(), digest, 32, 0) == 0;
}
