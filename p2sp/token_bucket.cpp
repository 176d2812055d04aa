#include "token_bucket.h"

#include <algorithm>
#include <cstdint>

namespace norr::p2sp {
namespace {

constexpr uint64_t kMinBurst = 16 * 1024;
constexpr uint64_t kMinRead = 1024;  // libcurl's smallest buffer
constexpr uint64_t kMaxRead = 128 * 1024;
// Far below what 64-bit thousandths of a byte hold at the highest rate (4 GiB/s).
constexpr uint64_t kMaxRate = uint64_t{1} << 40;

}  // namespace

void TokenBucket::SetRate(uint64_t rate, uint64_t nowMs) {
  m_rate = std::min(rate, kMaxRate);
  m_lastMs = nowMs;
  // A quarter of a second of burst: enough to bridge the engine's wake-ups, too little to
  // show in a rate measured over seconds.
  const uint64_t burst = std::max(m_rate / 4, kMinBurst);
  m_capacity = static_cast<int64_t>(burst * 1000);
  // A debt (a burst of peers' bytes, say) is paid off within a few seconds, not kept for ever.
  m_floor = -static_cast<int64_t>(std::max(m_rate * 4, kMaxRead) * 1000);
  m_milliTokens = std::clamp<int64_t>(m_milliTokens, m_floor, 0);
}

void TokenBucket::Refill(uint64_t nowMs) {
  if (!Limited() || nowMs <= m_lastMs) return;
  const uint64_t elapsed = std::min<uint64_t>(nowMs - m_lastMs, 60000);
  m_lastMs = nowMs;
  m_milliTokens = std::min(m_capacity, m_milliTokens + static_cast<int64_t>(m_rate * elapsed));
}

void TokenBucket::Charge(uint64_t bytes) {
  if (!Limited()) return;
  const int64_t cost = static_cast<int64_t>(std::min<uint64_t>(bytes, kMaxRate) * 1000);
  m_milliTokens = std::max(m_floor, m_milliTokens - cost);
}

uint64_t TokenBucket::Available() const {
  if (!Limited()) return UINT64_MAX;
  return m_milliTokens > 0 ? static_cast<uint64_t>(m_milliTokens) / 1000 : 0;
}

uint64_t TokenBucket::MsUntilReceive() const {
  if (MayReceive()) return 0;
  // Tokens must come to above zero: one thousandth more than the debt.
  const uint64_t owed = static_cast<uint64_t>(-m_milliTokens) + 1;
  return (owed + m_rate - 1) / m_rate;
}

uint64_t TokenBucket::ReadSize() const {
  if (!Limited()) return kMaxRead;
  return std::clamp<uint64_t>(m_rate / 32, kMinRead, kMaxRead);
}

std::optional<uint64_t> ReleaseUpTo(std::vector<uint64_t> heldSinceMs, const TokenBucket& bucket) {
  std::sort(heldSinceMs.begin(), heldSinceMs.end());
  uint64_t budget = bucket.Available();
  std::optional<uint64_t> upTo;
  for (uint64_t since : heldSinceMs) {
    if (budget == 0) break;
    budget -= std::min(budget, bucket.ReadSize());
    upTo = since;
  }
  return upTo;
}

}  // namespace norr::p2sp
