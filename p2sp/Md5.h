#pragma once
// MD5 message digest (RFC 1321), incremental.
#include <cstddef>
#include <cstdint>
#include <string>

namespace norr::p2sp {

class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t size);
  std::string HexDigest();  // finishes the digest; lowercase hex

 private:
  void Block(const uint8_t* p);
  uint32_t m_state[4];
  uint64_t m_length = 0;
  uint8_t m_buffer[64];
  size_t m_used = 0;
};

}  // namespace norr::p2sp
