#pragma once
// What the engine needs to know of one torrent (pieces held, which peers have which, pieces
// coming from peers, bytes in and out), kept up to date by a plugin on the session's own
// thread: the engine reads a copy under a lock and never waits on that thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <libtorrent/client_data.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "swarm_rejoin.h"

namespace norr::p2sp {

struct SwarmSnapshot {
  std::vector<bool> held;             // passed the torrent's check (its blocks are on disk)
  std::vector<int> availability;      // per piece, the connected peers and web seeds with it
  std::vector<bool> peerDownloading;  // blocks asked of peers or come from them, not passed yet
  uint64_t payloadReceived = 0;       // every source, checked or not
  uint64_t webSeedReceived = 0;       // of it, from web seeds
  uint64_t uploaded = 0;
  int peers = 0;                      // BitTorrent peers connected
  int localPeers = 0;                 // of them, on the user's own network
  std::vector<int> localAvailability; // per piece, those local peers that have it
};

class SwarmWatch : public std::enable_shared_from_this<SwarmWatch> {
 public:
  // localNetwork: peers on the user's own network count as local (option 115 says whether).
  SwarmWatch(const std::vector<bool>& held, bool localNetwork);
  SwarmSnapshot Snapshot() const;
  // For add_torrent_params::extensions.
  std::function<std::shared_ptr<lt::torrent_plugin>(const lt::torrent_handle&, lt::client_data_t)>
  Plugin();

  // On the session's thread, from the plugin.
  void Has(int piece, int delta, bool local);
  void Asked(int piece, int delta);
  void Received(int piece, int bytes, bool fromPeer);
  void Sent(int bytes);
  void Connected(bool local, const lt::address& peer);
  // ours: this end's address; crossed: see CrossedRejoins::Closed.
  void Disconnected(bool local, const lt::tcp::endpoint& peer, const lt::address& ours, bool crossed);
  void Passed(int piece);
  void Failed(int piece);
  int Pieces() const { return m_pieces; }
  bool LocalNetwork() const { return m_localNetwork; }
  // On the engine thread: peers to connect to again (CrossedRejoins::Take).
  std::vector<lt::tcp::endpoint> TakeRejoins(uint64_t nowMs);

 private:
  const int m_pieces;
  const bool m_localNetwork;
  mutable std::mutex m_mutex;
  SwarmSnapshot m_state;
  std::vector<int> m_asked;       // requests out to peers, per piece
  std::vector<int> m_peerBlocks;  // blocks from peers since the piece last passed or failed
  CrossedRejoins m_rejoins;
};

}  // namespace norr::p2sp
