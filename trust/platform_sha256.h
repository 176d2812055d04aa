#pragma once
// SHA-256 through the platform's cryptography (CNG): the fast path where the processor has
// instructions for it, for certificates and whole installers alike.
#include <windows.h>

#include <cstddef>
#include <cstdint>

class CPlatformSha256 {
 public:
  CPlatformSha256();
  ~CPlatformSha256();
  CPlatformSha256(const CPlatformSha256&) = delete;
  CPlatformSha256& operator=(const CPlatformSha256&) = delete;

  bool IsValid() const { return m_hHash != nullptr; }
  bool Update(const void* pData, size_t nBytes);
  // Ends the message; the object must not be updated afterwards.
  bool Final(uint8_t digest[32]);

 private:
  void* m_hAlgorithm = nullptr;  // owned, BCRYPT_ALG_HANDLE
  void* m_hHash = nullptr;       // owned, BCRYPT_HASH_HANDLE
};

bool PlatformSha256(const void* pData, size_t nBytes, uint8_t digest[32]);
