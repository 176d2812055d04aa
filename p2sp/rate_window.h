#pragma once
// Bytes per second of a running total (bytes received, fed, verified) over the last few
// seconds: samples older than the window are dropped, one older sample kept as its start.
#include <cstdint>
#include <deque>

namespace norr::p2sp {

class RateWindow {
 public:
  explicit RateWindow(uint64_t windowMs) : m_windowMs(windowMs) {}

  // Records the total at nowMs; samples closer than 100 ms to the previous one are skipped.
  void Add(uint64_t nowMs, uint64_t total);
  // From the oldest kept sample to the newest; 0 until they are minSpanMs apart.
  uint64_t BytesPerSecond(uint64_t minSpanMs) const;
  void Clear() { m_samples.clear(); }

 private:
  struct Sample {
    uint64_t ms;
    uint64_t total;
  };
  uint64_t m_windowMs;
  std::deque<Sample> m_samples;
};

}  // namespace norr::p2sp
