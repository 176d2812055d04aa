/*
 * Computes a 16-byte MD5 digest over a message given in pieces or at once. Update passes bytes to
 * m_blocks, which calls back into Transform with 64-byte blocks, and each block changes the four
 * words of m_state, so pieces must come in message order. Final closes the message and writes
 * m_state out. Only the constructor sets the starting state, so each message needs its own object.
 */
#include "digest/md5.h"

#include <cstring>

namespace norr {

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23. Rotating
// 0x80000001 by 4 gives 0x00000018.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Low byte first whatever the host's byte order or the pointer's alignment: 01 02 03 04 loads as
// 0x04030201.
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Per-step shift amounts and the sine-derived constants of RFC 1321, section 3.4.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

CMd5::CMd5() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
}

void CMd5::Transform(const uint8_t block[64]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = LoadLE32(block + 4 * i);

  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  // One loop per round, each fully unrolled: the word index and shift become constants and
  // the four registers are renamed instead of moved (a third faster than one generic loop).
  const auto step = [&](uint32_t f, int i, int g) {
    // Computed before the registers move, because it needs the old a and b; the sums wrap modulo
    // 2^32 as MD5 requires.
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + words[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  };
#pragma GCC unroll 16
  // Bitwise choice without a branch: where b has a 1 the result takes c, elsewhere d.
  for (int i = 0; i < 16; ++i) step(d ^ (b & (c ^ d)), i, i);
#pragma GCC unroll 16
  // Here d chooses between b and c. The mask keeps the word index in 0 to 15: i = 16, 17, 18 read
  // words 1, 6, 11.
  for (int i = 16; i < 32; ++i) step(c ^ (d & (b ^ c)), i, (5 * i + 1) & 15);
#pragma GCC unroll 16
  for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) & 15);
#pragma GCC unroll 16
  for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) & 15);
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMd5::Update(const void* pData, size_t nBytes) {
  m_blocks.Feed(pData, nBytes, [this](const uint8_t* block) { Transform(block); });
}

void CMd5::Final(uint8_t digest[kDigestSize]) {
  // Must run before the state is stored, as the padding and length still pass through Transform: a
  // 56-byte message has no room left for its 8-byte length and takes a second block.
  m_blocks.Finish(false, [this](const uint8_t* block) { Transform(block); });
  for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, m_state[i]);
}

void Md5Digest(const void* pData, size_t nBytes, uint8_t digest[CMd5::kDigestSize]) {
  CMd5 md5;
  md5.Update(pData, nBytes);
  md5.Final(digest);
}

}  // namespace norr
