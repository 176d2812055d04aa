/*
 * Computes SHA-256 through Windows CNG, either piece by piece with the class or in one call with
 * PlatformSha256. The constructor reports no error: if it fails, no hash handle is set, and Update
 * and Final then return false.
 */
#include "trust/platform_sha256.h"

#include <bcrypt.h>

CPlatformSha256::CPlatformSha256() {
  BCRYPT_ALG_HANDLE hAlgorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return;
  m_hAlgorithm = hAlgorithm;
  BCRYPT_HASH_HANDLE hHash = nullptr;
  if (BCryptCreateHash(hAlgorithm, &hHash, nullptr, 0, nullptr, 0, 0) == 0) m_hHash = hHash;
}

CPlatformSha256::~CPlatformSha256() {
  // The hash goes before the provider it was created from.
  if (m_hHash) BCryptDestroyHash(m_hHash);
  if (m_hAlgorithm) BCryptCloseAlgorithmProvider(m_hAlgorithm, 0);
}

bool CPlatformSha256::Update(const void* pData, size_t nBytes) {
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  while (m_hHash && nBytes > 0) {
    // BCryptHashData takes a 32-bit length, so larger input goes in slices of 1 GiB: 2.5 GiB takes
    // three calls.
    const ULONG nSlice = nBytes > 0x40000000 ? 0x40000000 : static_cast<ULONG>(nBytes);
    if (BCryptHashData(m_hHash, const_cast<PUCHAR>(p), nSlice, 0) != 0) return false;
    p += nSlice;
    nBytes -= nSlice;
  }
  // Empty input succeeds as long as the hash exists, so the digest of zero bytes can be taken.
  return m_hHash != nullptr;
}

// Finishing uses up the hash object; another digest needs a new CPlatformSha256.
bool CPlatformSha256::Final(uint8_t digest[32]) {
  return m_hHash && BCryptFinishHash(m_hHash, digest, 32, 0) == 0;
}

bool PlatformSha256(const void* pData, size_t nBytes, uint8_t digest[32]) {
  CPlatformSha256 hash;
  return hash.Update(pData, nBytes) && hash.Final(digest);
}
