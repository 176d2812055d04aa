#pragma once
// Two peers that hear of each other at the same moment connect to each other both ways over
// uTP: PCs of one network started together (local discovery), or two homes, each told of the
// other by a peer outside (a home router lets the other's attempt in only while its own is
// under way). libtorrent then keeps one of the two on each side, and when both listen on the
// same port (every copy of this engine does) each side picks at random: one time in two each
// closes the connection the other kept, and the two are not connected again before its
// reconnect delay (a minute) is over. The one with the lower address connects again at once;
// on one network the other waits, so that the two never cross again. Behind routers each end
// sees its own private address below the other's public one, and both may ask again: their
// attempts crossing once more is what gets through both routers. Twice a peer at most.
// Pure bookkeeping; the session's plugin feeds it, the engine's thread asks it what to do.
#include <cstdint>
#include <map>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/socket.hpp>

namespace norr::p2sp {

class CrossedRejoins {
 public:
  // A connection to a peer began.
  void Opened(const lt::address& peer);
  // One ended. crossed: both ends used the same port and it ended as the losing half of a
  // crossing does (closed as a duplicate, or by the other end).
  void Closed(const lt::tcp::endpoint& peer, const lt::address& ours, bool crossed, uint64_t nowMs);
  // The peers to connect to again now: crossings that left no connection to the peer for a
  // moment (its own connection may still come), or whose other half, still an attempt then,
  // ended within a few seconds; on the side of the lower address, twice a peer at most.
  std::vector<lt::tcp::endpoint> Take(uint64_t nowMs);

  static constexpr uint64_t kSettleMs = 500;
  static constexpr uint64_t kPendingMs = 5000;
  static constexpr int kMaxPerPeer = 2;

 private:
  struct Lost {
    lt::tcp::endpoint peer;
    uint64_t atMs = 0;
  };
  std::map<lt::address, int> m_open;     // connections now
  std::map<lt::address, Lost> m_lost;    // crossings to mend
  std::map<lt::address, int> m_rejoined;
};

}  // namespace norr::p2sp
