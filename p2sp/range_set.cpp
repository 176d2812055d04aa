/*
 * Keeps byte ranges in a map from begin to end so that no two overlap or touch. Lookups rely on
 * this: only the entry just before upper_bound can hold a given position. Add and Remove take out
 * each affected range whole and put back what should remain, correcting m_total at every step so
 * that it stays the sum of the lengths.
 */
#include "range_set.h"

namespace norr::p2sp {

void RangeSet::Add(uint64_t begin, uint64_t end) {
  if (begin >= end) return;
  auto it = m_ranges.upper_bound(begin);
  if (it != m_ranges.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= begin) {  // overlaps or touches the previous range
      begin = prev->first;
      if (prev->second > end) end = prev->second;
      m_total -= prev->second - prev->first;
      it = m_ranges.erase(prev);
    }
  }
  // `<=` also merges a range that merely touches. With [0,10) and [20,30) held, Add(10,20) absorbs
  // both and stores [0,30); m_total goes 20, 10, 0, then 30.
  while (it != m_ranges.end() && it->first <= end) {
    if (it->second > end) end = it->second;
    m_total -= it->second - it->first;
    it = m_ranges.erase(it);
  }
  m_ranges.emplace(begin, end);
  m_total += end - begin;
}

void RangeSet::Remove(uint64_t begin, uint64_t end) {
  if (begin >= end) return;
  auto it = m_ranges.upper_bound(begin);
  // The range starting at or before begin may reach into the span, so the walk starts there.
  if (it != m_ranges.begin()) --it;
  while (it != m_ranges.end() && it->first < end) {
    const uint64_t first = it->first, last = it->second;
    if (last <= begin) {
      ++it;
      continue;
    }
    it = m_ranges.erase(it);
    m_total -= last - first;
    if (first < begin) {
      m_ranges.emplace(first, begin);
      m_total += begin - first;
    }
    // Remove(3,5) on [0,10) leaves [0,3) and [5,10). Later ranges start beyond end, so the walk
    // can stop.
    if (last > end) {
      m_ranges.emplace(end, last);
      m_total += last - end;
      break;
    }
  }
}

bool RangeSet::Contains(uint64_t begin, uint64_t end) const {
  if (begin >= end) return true;
  auto it = m_ranges.upper_bound(begin);
  if (it == m_ranges.begin()) return false;
  --it;
  // Ranges never touch, so a span that is fully held lies within a single one.
  return it->first <= begin && it->second >= end;
}

uint64_t RangeSet::NextMissing(uint64_t pos, uint64_t limit) const {
  auto it = m_ranges.upper_bound(pos);
  if (it != m_ranges.begin()) {
    auto prev = std::prev(it);
    // One jump is enough: the next range cannot begin where this one ends.
    if (prev->second > pos) pos = prev->second;
  }
  return pos < limit ? pos : limit;
}

std::vector<ByteRange> RangeSet::Missing(uint64_t size) const {
  std::vector<ByteRange> out;
  uint64_t pos = 0;
  for (const auto& [b, e] : m_ranges) {
    if (b >= size) break;
    if (b > pos) out.push_back({pos, b});
    if (e > pos) pos = e;
  }
  if (pos < size) out.push_back({pos, size});
  return out;
}

std::vector<ByteRange> RangeSet::MissingIn(uint64_t begin, uint64_t end) const {
  std::vector<ByteRange> out;
  for (uint64_t at = NextMissing(begin, end); at < end;) {
    const auto next = m_ranges.upper_bound(at);  // nothing holds `at`: the next range is after it
    const uint64_t stop = next == m_ranges.end() || next->first > end ? end : next->first;
    out.push_back({at, stop});
    at = NextMissing(stop, end);
  }
  return out;
}

std::vector<ByteRange> RangeSet::Ranges() const {
  std::vector<ByteRange> out;
  out.reserve(m_ranges.size());
  for (const auto& [b, e] : m_ranges) out.push_back({b, e});
  return out;
}

}  // namespace norr::p2sp
