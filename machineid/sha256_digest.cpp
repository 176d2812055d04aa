/*
 * Hashes one memory buffer with SHA-256, opening a provider and a hash object for each call. Two
 * small owner classes release the handles on every return path; the hash is declared after the
 * algorithm, so it is destroyed before the provider it came from.
 */
#include "machineid/sha256_digest.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

class CAlgorithm {
 public:
  CAlgorithm() {
    // Status 0 is success. A failure leaves the handle null, which is how the caller learns of it
    // through Get().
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
    // With no object buffer given, the platform allocates the hash object's memory itself.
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

bool Sha256OfBytes(const void* data, size_t size, uint8_t digest[32]) {
  CAlgorithm algorithm;
  if (algorithm.Get() == nullptr) return false;
  CHash hash(algorithm.Get());
  if (hash.Get() == nullptr) return false;
  // The API takes a non-const pointer but does not modify the input.
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  return BCryptHashData(hash.Get(), bytes, static_cast<ULONG>(size), 0) == 0 &&
         BCryptFinishHash(hash.Get(), digest, 32, 0) == 0;
}
