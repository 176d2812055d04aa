#pragma once
// The progress map of a ".P2P" file: what is safely written and which source it came from.
// Kept in a separate file of two fixed-size slots written alternately; each slot carries a
// sequence number and a CRC, so a torn write leaves the other slot readable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "range_set.h"

namespace norr::p2sp {

struct ProgressMap {
  uint64_t sequence = 0;
  uint64_t fileSize = 0;
  uint32_t pieceSize = 0;
  std::string sourceUrl;     // the mirror whose validators these are
  std::string etag;
  std::string lastModified;
  std::vector<ByteRange> done;  // sorted, disjoint
};

constexpr size_t kProgressSlotSize = 64 * 1024;

// One slot's bytes (at most kProgressSlotSize). When the ranges do not fit, the smallest are
// left out: progress is forgotten, never invented.
std::vector<uint8_t> EncodeProgressSlot(const ProgressMap& map);
// Decodes one slot; nullopt for a torn, foreign or inconsistent slot.
std::optional<ProgressMap> DecodeProgressSlot(const uint8_t* data, size_t size);
// The newer valid slot of a whole map file's bytes.
std::optional<ProgressMap> DecodeProgressFile(const std::vector<uint8_t>& file);
// Offset of the slot the map with this sequence number goes to.
inline uint64_t ProgressSlotOffset(uint64_t sequence) {
  return (sequence & 1) ? kProgressSlotSize : 0;
}

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace norr::p2sp
