// What MD5 and SHA-256 share: the message cut into 64-byte blocks for the compression
// function, its length counted, and the padding that ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace norr {

class CBlockFeeder {
 public:
  // Calls transform(const uint8_t* block) for every whole 64-byte block; keeps the rest.
  template <class Transform>
  void Feed(const void* pData, size_t nBytes, Transform transform) {
    if (nBytes == 0) return;  // pData may then be null, which memcpy must not see
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    m_nTotalBytes += nBytes;
    if (m_nBuffered > 0) {
      size_t nTake = kBlock - m_nBuffered;
      if (nTake > nBytes) nTake = nBytes;
      memcpy(m_buffer + m_nBuffered, p, nTake);
      m_nBuffered += nTake;
      p += nTake;
      nBytes -= nTake;
      if (m_nBuffered < kBlock) return;
      transform(m_buffer);
      m_nBuffered = 0;
    }
    for (; nBytes >= kBlock; p += kBlock, nBytes -= kBlock) transform(p);
    memcpy(m_buffer, p, nBytes);
    m_nBuffered = nBytes;
  }

  // 0x80, zeros, and the message's length in bits (MD5 little-, SHA-256 big-endian).
  template <class Transform>
  void Finish(bool bigEndianLength, Transform transform) {
    const uint64_t nBits = m_nTotalBytes * 8;
    static const uint8_t kPadding[kBlock] = {0x80};
    Feed(kPadding, (m_nBuffered < 56) ? (56 - m_nBuffered) : (120 - m_nBuffered), transform);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
      length[i] = uint8_t(nBits >> (bigEndianLength ? 56 - 8 * i : 8 * i));
    Feed(length, sizeof length, transform);
  }

 private:
  static const size_t kBlock = 64;
  uint64_t m_nTotalBytes = 0;
  uint8_t m_buffer[kBlock];
  size_t m_nBuffered = 0;
};

}  // namespace norr
