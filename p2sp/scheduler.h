#pragma once
// Hands spans of the file to transfers. A known size is handed out in requests that shrink as
// the unclaimed part does, so idle connections find unrequested bytes until the very end and
// no running request is cut: a cut throws away what its server has already sent. Only in the
// end game is a slow transfer split or duplicated, so the last percent runs at the speed of
// the fastest connection. Free of sockets and clocks: callers pass the time.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "range_set.h"
#include "response_check.h"

namespace norr::p2sp {

struct SchedulerOptions {
  uint64_t minChunk = 1024 * 1024;      // smallest request while bytes are unclaimed
  uint64_t endgameMinSplit = 16 * 1024; // smallest half taken from a slow transfer
  uint64_t alignment = 16 * 1024;       // span boundaries are multiples of this
  uint64_t endgameSlowMs = 500;         // remaining time that makes a transfer "slow"
  uint64_t graceMs = 1000;              // a new transfer's time to show its speed
  uint64_t chunkMs = 2000;              // a request lasts about this long at its mirror's speed
  uint64_t untriedChunk = 4 * 1024 * 1024;  // the most a mirror of unknown speed is given
  uint64_t probeBytes = 1024 * 1024;    // what the first request of an unknown size asks for
  // Connections the unclaimed bytes are shared among (0: a gap goes whole to one transfer).
  uint32_t connections = 0;
  // End-game duplicates; not under a rate limit, whose budget they would spend twice.
  bool duplicates = true;
};

class Scheduler {
 public:
  explicit Scheduler(SchedulerOptions options = {}) : m_options(options) {}

  void SetSize(uint64_t size);  // 0: not known yet
  uint64_t Size() const { return m_size; }
  RangeSet& Done() { return m_done; }
  const RangeSet& Done() const { return m_done; }
  bool Complete() const { return m_size && m_done.Contains(0, m_size); }

  // From now on a gap goes whole to one transfer (no source serves spans).
  void HandOutWholeGaps() { m_options.connections = 0; }
  void AllowDuplicates(bool allowed) { m_options.duplicates = allowed; }
  // The span [begin, end) a new transfer `id` should request, or nullopt. mirrorSpeed is
  // what one connection to its mirror brings per second (0: not known yet).
  std::optional<ByteRange> Assign(int id, uint64_t nowMs, uint64_t mirrorSpeed = 0);
  // Bytes [begin, end) were written for transfer id.
  void OnWritten(int id, uint64_t begin, uint64_t end, uint64_t nowMs);
  // Where transfer id must stop (its span may have been shortened by a split).
  uint64_t EndOf(int id) const;
  // Nothing of its span is missing any more (done by itself or by a duplicate).
  bool IsFinished(int id) const;
  void Release(int id);
  // The transfer's request turned out to end at `end` (its probe's answer, or an
  // unknown-size body that ended cleanly).
  void SetEnd(int id, uint64_t end);
  size_t ActiveCount() const { return m_active.size(); }
  std::vector<int> ActiveIds() const;
  // Speed estimate of transfer id in bytes per second (0 while unknown).
  uint64_t SpeedOf(int id, uint64_t nowMs) const;

 private:
  struct Assignment {
    uint64_t cursor = 0;
    uint64_t end = 0;
    int duplicateOf = 0;  // the partner transfer when both fetch the same bytes
    uint64_t startedMs = 0;
    uint64_t windowStartMs = 0;
    uint64_t windowBytes = 0;
    double speed = 0;
  };
  uint64_t Remaining(const Assignment& a) const;
  uint64_t AlignDown(uint64_t v) const { return v - v % m_options.alignment; }
  uint64_t AlignUp(uint64_t v) const { return AlignDown(v + m_options.alignment - 1); }
  uint64_t ChunkLimit(uint64_t unclaimed, uint64_t mirrorSpeed) const;
  std::optional<ByteRange> TakeUnclaimed(int id, uint64_t nowMs, uint64_t mirrorSpeed);
  std::optional<ByteRange> SplitSlowest(int id, uint64_t nowMs);
  std::optional<ByteRange> DuplicateSlowest(int id, uint64_t nowMs);
  uint64_t RemainingMs(int id, uint64_t nowMs) const;
  void Start(int id, uint64_t begin, uint64_t end, uint64_t nowMs, int duplicateOf);

  SchedulerOptions m_options;
  uint64_t m_size = 0;
  RangeSet m_done;
  std::map<int, Assignment> m_active;
};

}  // namespace norr::p2sp
