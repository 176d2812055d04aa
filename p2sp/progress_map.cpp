/*
 * Turns a ProgressMap into the bytes of one slot and back. Encoding writes fixed fields, three
 * length-prefixed texts, a counted list of ranges and then a CRC of the bytes before it. Decoding
 * reads the same fields in the same order, so the two functions and HeaderSize must change
 * together. The file decoder tries both slots and keeps the valid one with the higher sequence
 * number.
 */
#include "progress_map.h"

#include <algorithm>
#include <cstring>

namespace norr::p2sp {
namespace {

constexpr uint32_t kMagic = 0x4d32504e;  // "NP2M"
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxText = 2048;

class Writer {
 public:
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void Text(const std::string& s) {
    // Longer text is cut to kMaxText bytes, which fits the 16-bit length and is the most
    // Reader::Text accepts.
    size_t n = std::min(s.size(), kMaxText);
    U16(static_cast<uint16_t>(n));
    m_out.insert(m_out.end(), s.begin(), s.begin() + n);
  }
  std::vector<uint8_t>& Bytes() { return m_out; }

 private:
  void Raw(const void* p, size_t n) {  // little-endian hosts only (x86)
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_out.insert(m_out.end(), b, b + n);
  }
  std::vector<uint8_t> m_out;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  bool U16(uint16_t* v) { return Raw(v, 2); }
  bool U32(uint32_t* v) { return Raw(v, 4); }
  bool U64(uint64_t* v) { return Raw(v, 8); }
  bool Text(std::string* s) {
    uint16_t n;
    if (!U16(&n) || n > kMaxText || m_pos + n > m_n) return false;
    s->assign(reinterpret_cast<const char*>(m_p + m_pos), n);
    m_pos += n;
    return true;
  }
  size_t Position() const { return m_pos; }

 private:
  bool Raw(void* v, size_t n) {
    if (m_pos + n > m_n) return false;
    std::memcpy(v, m_p + m_pos, n);
    m_pos += n;
    return true;
  }
  const uint8_t* m_p;
  size_t m_n;
  size_t m_pos = 0;
};

// Counts the slot's bytes apart from the ranges, with the range count and the trailing CRC
// included. Texts are clipped as in Writer::Text; if the two differed, a slot could outgrow its
// size.
size_t HeaderSize(const ProgressMap& map) {
  return 4 + 4 + 8 + 8 + 4 + 3 * 2 + std::min(map.sourceUrl.size(), kMaxText) +
         std::min(map.etag.size(), kMaxText) + std::min(map.lastModified.size(), kMaxText) + 4 +
         4;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Eight shift steps with the reflected CRC-32 polynomial; another polynomial would make
      // slots already on disk fail to decode.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

std::vector<uint8_t> EncodeProgressSlot(const ProgressMap& map) {
  std::vector<ByteRange> done = map.done;
  // A range takes two 64-bit numbers. With three empty texts the rest needs 42 bytes, so (65536 -
  // 42) / 16 leaves room for 4093 ranges.
  size_t room = (kProgressSlotSize - HeaderSize(map)) / 16;
  if (done.size() > room) {
    std::sort(done.begin(), done.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.Length() > b.Length(); });
    done.resize(room);
    // Back to file order after the cut by length: DecodeProgressSlot rejects a slot whose ranges
    // do not ascend.
    std::sort(done.begin(), done.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  }
  Writer w;
  w.U32(kMagic);
  w.U32(kVersion);
  w.U64(map.sequence);
  w.U64(map.fileSize);
  w.U32(map.pieceSize);
  w.Text(map.sourceUrl);
  w.Text(map.etag);
  w.Text(map.lastModified);
  w.U32(static_cast<uint32_t>(done.size()));
  for (const ByteRange& r : done) {
    w.U64(r.begin);
    w.U64(r.end);
  }
  std::vector<uint8_t>& out = w.Bytes();
  // Taken before the CRC itself is appended; out refers to the writer's buffer, so the appended
  // CRC is part of what is returned.
  uint32_t crc = Crc32(out.data(), out.size());
  w.U32(crc);
  return out;
}

std::optional<ProgressMap> DecodeProgressSlot(const uint8_t* data, size_t size) {
  Reader r(data, std::min(size, kProgressSlotSize));
  ProgressMap map;
  uint32_t magic, version, count;
  if (!r.U32(&magic) || magic != kMagic || !r.U32(&version) || version != kVersion) return {};
  if (!r.U64(&map.sequence) || !r.U64(&map.fileSize) || !r.U32(&map.pieceSize)) return {};
  if (!r.Text(&map.sourceUrl) || !r.Text(&map.etag) || !r.Text(&map.lastModified)) return {};
  if (!r.U32(&count) || count > kProgressSlotSize / 16) return {};
  uint64_t previousEnd = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ByteRange range;
    if (!r.U64(&range.begin) || !r.U64(&range.end)) return {};
    // Ranges must be non-empty, ascending and inside the file. Touching ones pass, as a begin may
    // equal the previous end.
    if (range.begin >= range.end || range.begin < previousEnd || range.end > map.fileSize)
      return {};
    previousEnd = range.end;
    map.done.push_back(range);
  }
  // Marks the end of the checksummed bytes, so it must be taken before the CRC is read. Bytes
  // after the CRC are not looked at.
  size_t covered = r.Position();
  uint32_t crc;
  if (!r.U32(&crc) || crc != Crc32(data, covered)) return {};
  return map;
}

std::optional<ProgressMap> DecodeProgressFile(const std::vector<uint8_t>& file) {
  std::optional<ProgressMap> best;
  for (size_t offset : {size_t(0), kProgressSlotSize}) {
    if (offset >= file.size()) continue;
    auto slot = DecodeProgressSlot(file.data() + offset, file.size() - offset);
    // Only a strictly greater sequence replaces the first slot, so the first wins a tie.
    if (slot && (!best || slot->sequence > best->sequence)) best = slot;
  }
  return best;
}

}  // namespace norr::p2sp
