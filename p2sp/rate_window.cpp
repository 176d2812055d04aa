/*
 * Averages a running total between the oldest and the newest kept sample.
 */
#include "rate_window.h"

namespace norr::p2sp {

void RateWindow::Add(uint64_t nowMs, uint64_t total) {
  if (!m_samples.empty() && nowMs - m_samples.back().ms < 100) return;
  m_samples.push_back({nowMs, total});
  while (m_samples.size() > 2 && nowMs - m_samples[1].ms >= m_windowMs) m_samples.pop_front();
}

uint64_t RateWindow::BytesPerSecond(uint64_t minSpanMs) const {
  if (m_samples.empty()) return 0;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  const uint64_t spanMs = last.ms - first.ms;
  // A total that went down gives 0, as the unsigned subtraction below would wrap; a zero span
  // would divide by zero.
  if (spanMs == 0 || spanMs < minSpanMs || last.total < first.total) return 0;
  return (last.total - first.total) * 1000 / spanMs;
}

}  // namespace norr::p2sp
