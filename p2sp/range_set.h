#pragma once
// Set of byte ranges [begin, end), kept coalesced: the bytes of a download that are
// safely written.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace norr::p2sp {

struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;  // exclusive
  uint64_t Length() const { return end - begin; }
  bool operator==(const ByteRange& o) const { return begin == o.begin && end == o.end; }
};

class RangeSet {
 public:
  void Add(uint64_t begin, uint64_t end);
  void Remove(uint64_t begin, uint64_t end);
  void Clear() { m_ranges.clear(); m_total = 0; }
  bool Contains(uint64_t begin, uint64_t end) const;
  // The first missing byte at or after pos, below limit; limit when none is missing.
  uint64_t NextMissing(uint64_t pos, uint64_t limit) const;
  // Missing ranges inside [0, size).
  std::vector<ByteRange> Missing(uint64_t size) const;
  // Missing ranges inside [begin, end).
  std::vector<ByteRange> MissingIn(uint64_t begin, uint64_t end) const;
  std::vector<ByteRange> Ranges() const;
  uint64_t TotalBytes() const { return m_total; }
  size_t Count() const { return m_ranges.size(); }

 private:
  std::map<uint64_t, uint64_t> m_ranges;  // begin -> end
  uint64_t m_total = 0;
};

}  // namespace norr::p2sp
