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
    if (m_open.count(address) || m_rejoined[address] >= kMaxPerPeer) {
      it = m_lost.erase(it);  // still connected the other way, or tried enough
      continue;
    }
    if (nowMs - it->second.atMs < kSettleMs) {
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
