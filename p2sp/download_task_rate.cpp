// The task's rate limit: one token bucket over every HTTP connection and the swarm. A
// connection that finds the budget spent is paused (libcurl keeps the bytes it offered and
// reads no more), and released in turn, longest waiting first, as tokens come in.
#include <algorithm>

#include "download_task.h"
#include "swarm_download.h"

namespace norr::p2sp {

bool DownloadTask::HoldBack(Transfer& t, size_t bytes) {
  if (!m_budget.Limited()) return false;
  const uint64_t nowMs = NowMs();
  m_budget.Refill(nowMs);
  if (!m_budget.MayReceive()) {
    if (!t.paused) ++m_held;
    t.paused = true;
    t.pausedAtMs = nowMs;
    return true;
  }
  m_budget.Charge(bytes);
  return false;
}

void DownloadTask::ReleaseHeld(uint64_t nowMs) {
  if (!m_held) return;
  m_budget.Refill(nowMs);
  std::vector<Transfer*> held;
  for (auto& [id, t] : m_transfers)
    if (t->paused) held.push_back(t.get());
  std::sort(held.begin(), held.end(),
            [](const Transfer* a, const Transfer* b) { return a->pausedAtMs < b->pausedAtMs; });
  // As many as the tokens at hand will feed one read each: the debt stays a fraction of a
  // second, and every connection gets its turn before its server tires of waiting.
  uint64_t budget = m_budget.Available();
  for (Transfer* t : held) {
    if (budget == 0) break;
    budget -= std::min(budget, m_budget.ReadSize());
    t->paused = false;
    --m_held;
    t->lastByteMs = nowMs;  // the wait was ours, not the server's
    // May deliver the kept bytes at once, into OnBody; nothing leaves m_transfers there.
    curl_easy_pause(t->easy, CURLPAUSE_CONT);
  }
}

uint64_t DownloadTask::MsUntilRelease() const {
  if (!m_held) return UINT64_MAX;
  return std::max<uint64_t>(m_budget.MsUntilReceive(), 1);
}

void DownloadTask::ChargeSwarm(uint64_t bytes) { m_budget.Charge(bytes); }

void DownloadTask::SetRateLimit(uint64_t bytesPerSecond) {
  m_options.rateLimit = bytesPerSecond;
  m_budget.SetRate(bytesPerSecond, NowMs());
  m_scheduler.AllowDuplicates(!m_budget.Limited());
  if (m_swarm && m_swarm->Joined()) m_swarm->SetDownloadLimit(bytesPerSecond);
  if (m_budget.Limited()) return;
  for (auto& [id, t] : m_transfers) {
    if (!t->paused) continue;
    t->paused = false;
    t->lastByteMs = NowMs();
    curl_easy_pause(t->easy, CURLPAUSE_CONT);
  }
  m_held = 0;
}

}  // namespace norr::p2sp
