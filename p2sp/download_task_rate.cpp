// The rate limit: one token bucket, shared by every task of the engine, over every HTTP
// connection and the swarm. A connection that finds the budget spent is paused (libcurl keeps
// the bytes it offered and reads no more), and released in turn, longest waiting first across
// the tasks, as tokens come in.
#include <algorithm>

#include "download_task.h"
#include "swarm_download.h"

namespace norr::p2sp {

bool DownloadTask::HoldBack(Transfer& t, size_t bytes) {
  if (!m_budget->Limited()) return false;
  const uint64_t nowMs = NowMs();
  m_budget->Refill(nowMs);
  if (!m_budget->MayReceive()) {
    if (!t.paused) ++m_held;
    t.paused = true;
    t.pausedAtMs = nowMs;
    return true;
  }
  m_budget->Charge(bytes);
  return false;
}

void DownloadTask::HeldSince(std::vector<uint64_t>* out) const {
  if (!m_held || !m_active || m_phase != Phase::Running) return;
  for (const auto& [id, t] : m_transfers)
    if (t->paused) out->push_back(t->pausedAtMs);
}

void DownloadTask::ReleaseHeld(uint64_t nowMs, std::optional<uint64_t> upToMs) {
  if (!m_held || !upToMs) return;
  std::vector<Transfer*> held;
  for (auto& [id, t] : m_transfers)
    if (t->paused && t->pausedAtMs <= *upToMs) held.push_back(t.get());
  std::sort(held.begin(), held.end(),
            [](const Transfer* a, const Transfer* b) { return a->pausedAtMs < b->pausedAtMs; });
  for (Transfer* t : held) {
    t->paused = false;
    --m_held;
    t->lastByteMs = nowMs;  // the wait was ours, not the server's
    // May deliver the kept bytes at once, into OnBody; nothing leaves m_transfers there.
    curl_easy_pause(t->easy, CURLPAUSE_CONT);
  }
}

uint64_t DownloadTask::MsUntilRelease() const {
  if (!m_held) return UINT64_MAX;
  return std::max<uint64_t>(m_budget->MsUntilReceive(), 1);
}

void DownloadTask::ChargeSwarm(uint64_t bytes) { m_budget->Charge(bytes); }

void DownloadTask::SetRateLimit(uint64_t bytesPerSecond) {
  m_options.rateLimit = bytesPerSecond;
  m_scheduler.AllowDuplicates(bytesPerSecond == 0);
  if (m_swarm && m_swarm->Joined()) m_swarm->SetDownloadLimit(bytesPerSecond);
  if (bytesPerSecond) return;
  for (auto& [id, t] : m_transfers) {
    if (!t->paused) continue;
    t->paused = false;
    t->lastByteMs = NowMs();
    curl_easy_pause(t->easy, CURLPAUSE_CONT);
  }
  m_held = 0;
}

}  // namespace norr::p2sp
