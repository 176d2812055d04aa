#pragma once
// The budget of a rate limit: tokens (bytes) come in at the rate, up to a small burst, and
// every byte received takes one. The bucket may go into debt by what one read delivered; the
// receivers then wait until it is paid off. Pure bookkeeping on a millisecond clock.
#include <cstdint>
#include <optional>
#include <vector>

namespace norr::p2sp {

class TokenBucket {
 public:
  // rate in bytes per second; 0 means unlimited. It starts empty: no burst at the start.
  explicit TokenBucket(uint64_t rate = 0, uint64_t nowMs = 0) { SetRate(rate, nowMs); }

  void SetRate(uint64_t rate, uint64_t nowMs);
  uint64_t Rate() const { return m_rate; }
  bool Limited() const { return m_rate != 0; }
  // Brings the tokens up to nowMs.
  void Refill(uint64_t nowMs);
  // Whether a receiver may take bytes now (some tokens left).
  bool MayReceive() const { return !Limited() || m_milliTokens > 0; }
  void Charge(uint64_t bytes);
  // Whole bytes at hand (0 in debt); unlimited: UINT64_MAX.
  uint64_t Available() const;
  // Milliseconds until MayReceive at the latest (0 when it already may).
  uint64_t MsUntilReceive() const;
  // What one read of a connection should hold at most at this rate, so that a debt is paid
  // off within a fraction of a second.
  uint64_t ReadSize() const;

 private:
  uint64_t m_rate = 0;
  int64_t m_milliTokens = 0;  // tokens in thousandths of a byte: rate x ms is exact
  int64_t m_capacity = 0;     // in thousandths
  int64_t m_floor = 0;        // the deepest debt kept, in thousandths
  uint64_t m_lastMs = 0;
};

// Receivers held by the bucket are let go longest waiting first, across every task that
// shares it: as many as the tokens at hand feed one read each. Returns the pause time up to
// which they go (nothing when none may).
std::optional<uint64_t> ReleaseUpTo(std::vector<uint64_t> heldSinceMs, const TokenBucket& bucket);

}  // namespace norr::p2sp
