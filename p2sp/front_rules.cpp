/*
 * Decides, by arithmetic on sizes, times and held ranges, how far a hashing job goes, what its end
 * means and how long a paced one waits.
 */
#include "front_rules.h"

#include <algorithm>

namespace norr::p2sp {

uint64_t FrontOf(const RangeSet& done, uint64_t size) {
  return size ? done.NextMissing(0, size) : 0;
}

uint64_t FrontJobTarget(uint64_t front, uint64_t hashed, uint64_t size) {
  if (front <= hashed) return 0;
  // With 10 MiB hashed, a front at 15 waits unless the file ends there; a front at 100 gives a job
  // up to 74.
  if (front - hashed < kFrontStepBytes && front < size) return 0;
  return hashed + std::min(front - hashed, kFrontJobBytes);
}

uint64_t FinishJobTarget(uint64_t hashed, uint64_t size) {
  return hashed >= size ? size : hashed + std::min(size - hashed, kFrontJobBytes);
}

FrontJobEnd JudgeFrontJobEnd(bool checking, bool checkJob, uint64_t hashed, uint64_t checkSize) {
  return checking && checkJob && hashed >= checkSize ? FrontJobEnd::FinishCheck
                                                     : FrontJobEnd::Continue;
}

bool FrontStillHeld(const RangeSet& done, uint64_t claimed) {
  return claimed == 0 || done.Contains(0, claimed);
}

// 1500000 bytes at 1000000 a second are due after 1500 ms, so at 1200 ms the wait is 300.
uint64_t PaceWaitMs(uint64_t fed, uint64_t elapsedMs, uint64_t bytesPerSecond) {
  if (!bytesPerSecond) return 0;
  // In two steps: fed * 1000 overflows for the largest files.
  const uint64_t dueMs = fed / bytesPerSecond * 1000 + fed % bytesPerSecond * 1000 / bytesPerSecond;
  return dueMs > elapsedMs ? dueMs - elapsedMs : 0;
}

}  // namespace norr::p2sp
