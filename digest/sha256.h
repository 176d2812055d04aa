// FIPS 180-4 SHA-256, computed by the program itself (no platform crypto needed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_feeder.h"

namespace norr {

class CSha256 {
 public:
  static const size_t kDigestSize = 32;

  CSha256();
  void Update(const void* pData, size_t nBytes);
  // Ends the message; the object must not be updated afterwards.
  void Final(uint8_t digest[kDigestSize]);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t m_state[8];
  CBlockFeeder m_blocks;
};

void Sha256Digest(const void* pData, size_t nBytes, uint8_t digest[CSha256::kDigestSize]);

}  // namespace norr
