#include "scheduler.h"

#include <algorithm>

namespace norr::p2sp {

void Scheduler::SetSize(uint64_t size) {
  m_size = size;
  for (auto& [id, a] : m_active)
    if (a.end == kOpenEnd || a.end > size) a.end = size;
}

uint64_t Scheduler::Remaining(const Assignment& a) const {
  uint64_t from = m_done.NextMissing(a.cursor, a.end);
  return a.end - from;
}

void Scheduler::Start(int id, uint64_t begin, uint64_t end, uint64_t nowMs, int duplicateOf) {
  Assignment a;
  a.cursor = begin;
  a.end = end;
  a.duplicateOf = duplicateOf;
  a.startedMs = a.windowStartMs = nowMs;
  m_active[id] = a;
}

std::optional<ByteRange> Scheduler::Assign(int id, uint64_t nowMs, uint64_t mirrorSpeed) {
  if (m_active.count(id)) return {};
  if (m_size == 0) {  // the first transfer learns the size; the others wait for it
    if (!m_active.empty()) return {};
    Start(id, 0, kOpenEnd, nowMs, 0);
    return ByteRange{0, kOpenEnd};
  }
  if (Complete()) return {};
  if (auto span = TakeUnclaimed(id, nowMs, mirrorSpeed)) return span;
  if (auto span = SplitSlowest(id, nowMs)) return span;
  if (!m_options.duplicates) return {};
  return DuplicateSlowest(id, nowMs);
}

std::optional<ByteRange> Scheduler::TakeUnclaimed(int id, uint64_t nowMs, uint64_t mirrorSpeed) {
  RangeSet covered = m_done;
  for (const auto& [other, a] : m_active) covered.Add(a.cursor, a.end);
  std::vector<ByteRange> gaps = covered.Missing(m_size);
  if (gaps.empty()) return {};
  uint64_t unclaimed = 0;
  for (const ByteRange& gap : gaps) unclaimed += gap.Length();
  // The largest gap, so that a gap left by a broken connection does not cut the big one up.
  auto best = std::max_element(gaps.begin(), gaps.end(), [](const ByteRange& x, const ByteRange& y) {
    return x.Length() < y.Length();
  });
  const uint64_t limit = ChunkLimit(unclaimed, mirrorSpeed);
  ByteRange span{best->begin, best->Length() > limit ? best->begin + limit : best->end};
  // A remainder smaller than the smallest request goes along rather than being left alone.
  if (best->end - span.end < m_options.minChunk) span.end = best->end;
  Start(id, span.begin, span.end, nowMs, 0);
  return span;
}

// Half of what is unclaimed per connection, so the requests shrink towards the end, and no
// more than the mirror brings in a few seconds (a few MiB until its speed is known), so a
// slow mirror never holds a big span.
uint64_t Scheduler::ChunkLimit(uint64_t unclaimed, uint64_t mirrorSpeed) const {
  if (!m_options.connections) return UINT64_MAX;
  uint64_t chunk = unclaimed / (2 * uint64_t{m_options.connections});
  chunk = std::min(chunk, mirrorSpeed ? mirrorSpeed * m_options.chunkMs / 1000
                                      : m_options.untriedChunk);
  return std::max(AlignUp(chunk), std::max(m_options.minChunk, m_options.alignment));
}

uint64_t Scheduler::SpeedOf(int id, uint64_t nowMs) const {
  auto it = m_active.find(id);
  if (it == m_active.end()) return 0;
  const Assignment& a = it->second;
  double speed = a.speed;
  uint64_t window = nowMs - a.windowStartMs;
  if (window >= 1000) {  // a transfer that went quiet is as slow as its recent bytes
    double recent = double(a.windowBytes) * 1000.0 / double(window);
    if (speed == 0 || recent < speed) speed = recent;
  }
  return static_cast<uint64_t>(speed);
}

uint64_t Scheduler::RemainingMs(int id, uint64_t nowMs) const {
  uint64_t remaining = Remaining(m_active.at(id));
  if (remaining == 0) return 0;
  uint64_t speed = SpeedOf(id, nowMs);
  return speed ? remaining * 1000 / speed : UINT64_MAX;
}

// Every byte is requested: an idle connection takes the tail half of a transfer that would
// take long to finish. Its server stops short of the half, which costs little at its speed.
std::optional<ByteRange> Scheduler::SplitSlowest(int id, uint64_t nowMs) {
  int victim = 0;
  uint64_t bestHalf = 0;
  for (const auto& [other, a] : m_active) {
    if (a.duplicateOf || a.end == kOpenEnd) continue;
    if (nowMs - a.startedMs < m_options.graceMs ||
        RemainingMs(other, nowMs) < m_options.endgameSlowMs)
      continue;
    uint64_t half = Remaining(a) / 2;
    if (half >= m_options.endgameMinSplit && half > bestHalf) {
      bestHalf = half;
      victim = other;
    }
  }
  if (!victim) return {};
  Assignment& a = m_active[victim];
  uint64_t split = AlignDown(a.end - bestHalf);
  uint64_t from = m_done.NextMissing(a.cursor, a.end);
  if (split <= from) split = from + bestHalf;  // alignment would leave the victim nothing
  ByteRange span{split, a.end};
  a.end = split;
  Start(id, span.begin, span.end, nowMs, 0);
  return span;
}

std::optional<ByteRange> Scheduler::DuplicateSlowest(int id, uint64_t nowMs) {
  int victim = 0;
  uint64_t worst = 0;
  for (const auto& [other, a] : m_active) {
    if (a.duplicateOf || a.end == kOpenEnd || nowMs - a.startedMs < m_options.graceMs) continue;
    uint64_t ms = RemainingMs(other, nowMs);
    if (ms >= m_options.endgameSlowMs && ms > worst) {
      worst = ms;
      victim = other;
    }
  }
  if (!victim) return {};
  Assignment& a = m_active[victim];
  ByteRange span{m_done.NextMissing(a.cursor, a.end), a.end};
  a.duplicateOf = id;
  Start(id, span.begin, span.end, nowMs, victim);
  return span;
}

void Scheduler::OnWritten(int id, uint64_t begin, uint64_t end, uint64_t nowMs) {
  m_done.Add(begin, end);
  auto it = m_active.find(id);
  if (it == m_active.end()) return;
  Assignment& a = it->second;
  if (end > a.cursor) a.cursor = end;
  a.windowBytes += end - begin;
  uint64_t window = nowMs - a.windowStartMs;
  if (window >= 500) {
    double instant = double(a.windowBytes) * 1000.0 / double(window);
    a.speed = a.speed == 0 ? instant : 0.5 * a.speed + 0.5 * instant;
    a.windowStartMs = nowMs;
    a.windowBytes = 0;
  }
}

uint64_t Scheduler::EndOf(int id) const {
  auto it = m_active.find(id);
  return it == m_active.end() ? 0 : it->second.end;
}

bool Scheduler::IsFinished(int id) const {
  auto it = m_active.find(id);
  if (it == m_active.end()) return true;
  const Assignment& a = it->second;
  if (a.end == kOpenEnd) return false;
  return m_done.NextMissing(a.cursor, a.end) >= a.end;
}

void Scheduler::SetEnd(int id, uint64_t end) {
  auto it = m_active.find(id);
  if (it != m_active.end()) it->second.end = end;
}

void Scheduler::Release(int id) {
  auto it = m_active.find(id);
  if (it == m_active.end()) return;
  int partner = it->second.duplicateOf;
  m_active.erase(it);
  auto p = m_active.find(partner);
  if (p != m_active.end() && p->second.duplicateOf == id) p->second.duplicateOf = 0;
}

std::vector<int> Scheduler::ActiveIds() const {
  std::vector<int> ids;
  for (const auto& [id, a] : m_active) ids.push_back(id);
  return ids;
}

}  // namespace norr::p2sp
