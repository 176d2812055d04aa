// RFC 1321 MD5, computed by the program itself (no platform crypto needed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_feeder.h"

namespace norr {

class CMd5 {
 public:
  static const size_t kDigestSize = 16;

  CMd5();
  void Update(const void* pData, size_t nBytes);
  // Ends the message; the object must not be updated afterwards.
  void Final(uint8_t digest[kDigestSize]);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t m_state[4];
  CBlockFeeder m_blocks;
};

void Md5Digest(const void* pData, size_t nBytes, uint8_t digest[CMd5::kDigestSize]);

}  // namespace norr
