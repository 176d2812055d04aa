#pragma once
// The MD5 and SHA-256 of what the test server serves at /_gen/<size>, worked out here from its
// rule (byte i is (i*7 + i/65536) % 251): what the engine reports is checked against bytes it
// never saw.
#include <cstdint>
#include <vector>

#include "digest/md5.h"
#include "digest/sha256.h"

struct GeneratedDigests {
  uint8_t md5[norr::CMd5::kDigestSize];
  uint8_t sha256[norr::CSha256::kDigestSize];
};

inline GeneratedDigests DigestsOfGenerated(uint64_t size) {
  norr::CMd5 md5;
  norr::CSha256 sha256;
  std::vector<uint8_t> chunk(65536);
  for (uint64_t at = 0; at < size; at += chunk.size()) {
    const size_t n = static_cast<size_t>(size - at < chunk.size() ? size - at : chunk.size());
    for (size_t j = 0; j < n; ++j) {
      const uint64_t i = at + j;
      chunk[j] = static_cast<uint8_t>((i * 7 + i / 65536) % 251);
    }
    md5.Update(chunk.data(), n);
    sha256.Update(chunk.data(), n);
  }
  GeneratedDigests d;
  md5.Final(d.md5);
  sha256.Final(d.sha256);
  return d;
}
