#pragma once
// LZARI encoder for the packed library resources: the LZSS parse with a 4096-byte ring and
// matches of 3 to 60 bytes, literals and match lengths coded with the adaptive symbol model,
// positions with the fixed model. The result carries the 4-byte little-endian size header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct LzariEncodeOptions {
  bool bAllowMatches = true;  // false: literals only
};

// False when the input does not fit the 32-bit size header.
bool LzariEncode(const uint8_t* data, size_t size, std::vector<uint8_t>* packed,
                 const LzariEncodeOptions& options = {});

// Symbol-level writer of a packed resource: the parse is the caller's. Tests use it to build
// streams with exactly the literals and matches they need.
class LzariStreamWriter {
 public:
  explicit LzariStreamWriter(uint32_t unpackedSize);
  ~LzariStreamWriter();

  void AddLiteral(uint8_t byte);
  // length 3..60; position 0..4095, the match starts at (write position - position - 1).
  void AddMatch(uint32_t length, uint32_t position);
  // Completes the stream; the writer must not be used afterwards.
  std::vector<uint8_t> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;  // owned
};
