#include "swarm_rejoin.h"

namespace norr::p2sp {

void CrossedRejoins::Opened(const lt::address& peer) { ++m_open[peer]; }

void CrossedRejoins::Closed(const lt::tcp::endpoint& peer, const lt::address& ours, bool crossed,
                          uint64_t nowMs) {
  auto open = m_open.find(peer.address());
  if (open != m_open.end() && --open->second <= 0) m_open.erase(open);
  // The higher address waits for the lower one's connection.
  if (crossed && ours < peer.address()) m_lost[peer.address()] = Lost{peer, nowMs};
}

std::vector<lt::tcp::endpoint> CrossedRejoins::Take(uint64_t nowMs) {
  std::vector<lt::tcp::endpoint> due;
  for (auto it = m_lost.begin(); it != m_lost.end();) {
    const lt::address& address = it->first;
    // Tried enough, or the other connection has lasted: it is the one both kept.
    if (m_rejoined[address] >= kMaxPerPeer || nowMs - it->second.atMs >= kPendingMs) {
      it = m_lost.erase(it);
      continue;
    }
    // The other connection may still be only an attempt, and fail.
    if (m_open.count(address) || nowMs - it->second.atMs < kSettleMs) {
      ++it;
      continue;
    }
    ++m_rejoined[address];
    due.push_back(it->second.peer);
    it = m_lost.erase(it);
  }
  return due;
}

}  // namespace norr::p2sp
