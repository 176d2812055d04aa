/*
 * Keeps one suspect and the list of cleared ones across failed checks: each failure clears the
 * current suspect and picks the next, and a pass turns the current suspect into the verdict and
 * wipes the state.
 */
#include "md5_arbiter.h"

#include <algorithm>

namespace norr::p2sp {

bool Md5Arbiter::Cleared(int who) const {
  return std::find(m_cleared.begin(), m_cleared.end(), who) != m_cleared.end();
}

int Md5Arbiter::OnFailed(const std::vector<uint64_t>& written, uint64_t earlierBytes,
                         const std::vector<bool>& usable) {
  if (m_suspect != kNone) m_cleared.push_back(m_suspect);
  m_suspect = kNone;
  const auto othersServe = [&](int who) {
    for (size_t m = 0; m < usable.size(); ++m)
      if (usable[m] && static_cast<int>(m) != who) return true;
    return false;
  };
  if (earlierBytes && !Cleared(kEarlierRun) && othersServe(kEarlierRun)) {
    m_suspect = kEarlierRun;
    return m_suspect;
  }
  // With written {300, 0, 100} and all three usable, mirror 2 is picked first and, after another
  // failure, mirror 0. On a tie the lower index stays.
  for (size_t m = 0; m < written.size(); ++m) {
    const int who = static_cast<int>(m);
    if (!written[m] || Cleared(who) || !othersServe(who)) continue;
    if (m_suspect == kNone || written[m] < written[static_cast<size_t>(m_suspect)]) m_suspect = who;
  }
  return m_suspect;
}

int Md5Arbiter::OnPassed() {
  // An earlier run (-1) also ends as kNone, since no mirror stands for it.
  const int bad = m_suspect >= 0 ? m_suspect : kNone;
  Reset();
  return bad;
}

}  // namespace norr::p2sp
