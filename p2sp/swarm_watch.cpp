/*
 * Counts, for one torrent, the pieces held and on offer, the requests out and the bytes moved,
 * from libtorrent's plugin callbacks. The function Plugin returns makes a WatchedTorrent, which
 * makes a WatchedPeer for each new connection; both report into the one SwarmWatch they share. A
 * WatchedPeer remembers the pieces and requests it added to the counts, so that it can take them
 * back when they no longer stand. The totals change under one mutex and Snapshot copies them under
 * the same one, so a reader gets a consistent set.
 */
#include "swarm_watch.h"

#include <algorithm>

#include <boost/asio/error.hpp>
#include <libtorrent/bitfield.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_request.hpp>

#include "platform.h"
#include "swarm_settings.h"

namespace norr::p2sp {
namespace {

bool InRange(int piece, int count) { return piece >= 0 && piece < count; }

// One connection's share of the watch, taken back when it ends.
class WatchedPeer final : public lt::peer_plugin {
 public:
  // m_has takes its size from m_watch, which works because m_watch is declared, and so
  // initialised, before it. A web seed raises the availability counts but not the peer counts: it
  // skips Connected and is never local.
  WatchedPeer(std::shared_ptr<SwarmWatch> watch, const lt::peer_connection_handle& peer, bool webSeed,
              bool local)
      : m_watch(std::move(watch)), m_peer(peer), m_remote(peer.remote()), m_webSeed(webSeed),
        m_local(local && !webSeed), m_has(static_cast<size_t>(m_watch->Pieces())) {
    // A web seed has every piece.
    if (m_webSeed) SetAll();
    else m_watch->Connected(m_local, m_remote.address());
  }
  ~WatchedPeer() override {
    // Pieces still set are given back here, not in on_disconnect, so they stay counted as long as
    // this object lives. m_local is const, so each -1 lowers the same counts its +1 raised.
    for (int p = 0; p < static_cast<int>(m_has.size()); ++p)
      if (m_has[static_cast<size_t>(p)]) m_watch->Has(p, -1, m_local);
    DropAsked();
    Ended(false, lt::address());  // the connection is gone: its handle must not be used
  }

  // The losing half of two connections that crossed: both ends on the one port, closed as a
  // duplicate here or by the other end.
  void on_disconnect(const lt::error_code& ec) override {
    const lt::tcp::endpoint ours = m_peer.local_endpoint();
    // With both ends on port 20581, an end of file counts as crossed; with the peer on port 51000
    // the same error does not.
    Ended(m_remote.port() == ours.port() &&
              (ec == lt::errors::duplicate_peer_id || ec == boost::asio::error::eof ||
               ec == boost::asio::error::connection_reset),
          ours.address());
  }

  bool on_bitfield(const lt::bitfield& bits) override {
    // Both lengths bound the loop, so a bitfield of another size cannot index past m_has. A clear
    // bit does not take back a piece set earlier.
    for (int p = 0; p < bits.size() && p < static_cast<int>(m_has.size()); ++p)
      if (bits.get_bit(p)) Set(p);
    // False leaves the message to libtorrent's own handling: the watch only listens, here and in
    // the callbacks below.
    return false;
  }
  bool on_have(lt::piece_index_t piece) override {
    Set(static_cast<int>(piece));
    return false;
  }
  bool on_have_all() override {
    SetAll();
    return false;
  }
  bool on_dont_have(lt::piece_index_t piece) override {
    const int p = static_cast<int>(piece);
    // Only a piece that was set is taken back, so a repeated message cannot lower the count twice.
    if (InRange(p, static_cast<int>(m_has.size())) && m_has[static_cast<size_t>(p)]) {
      m_has[static_cast<size_t>(p)] = false;
      m_watch->Has(p, -1, m_local);
    }
    return false;
  }
  void sent_request(const lt::peer_request& r) override {
    // One entry per request, not per piece: three blocks asked of piece 7 put 7 here three times
    // and add 3 to the shared count; the first answer brings that down to 2.
    m_asked.push_back(static_cast<int>(r.piece));
    m_watch->Asked(static_cast<int>(r.piece), 1);
  }
  bool on_piece(const lt::peer_request& r, lt::span<const char>) override {
    Answered(static_cast<int>(r.piece));
    m_watch->Received(static_cast<int>(r.piece), r.length, !m_webSeed);
    return false;
  }
  bool on_reject(const lt::peer_request& r) override {
    Answered(static_cast<int>(r.piece));
    return false;
  }
  void sent_cancel(const lt::peer_request& r) override { Answered(static_cast<int>(r.piece)); }
  // A choke drops what was asked (a peer with the fast extension rejects each instead).
  bool on_choke() override {
    DropAsked();
    return false;
  }
  void sent_payload(int bytes) override { m_watch->Sent(bytes); }

 private:
  void Set(int p) {
    // A piece announced twice counts once: a connection adds at most 1 to a piece's availability.
    if (!InRange(p, static_cast<int>(m_has.size())) || m_has[static_cast<size_t>(p)]) return;
    m_has[static_cast<size_t>(p)] = true;
    m_watch->Has(p, 1, m_local);
  }
  void SetAll() {
    for (int p = 0; p < static_cast<int>(m_has.size()); ++p) Set(p);
  }
  void Ended(bool crossed, const lt::address& ours) {
    // Reached from on_disconnect and again from the destructor: the first call wins, so the peer
    // count drops once and a crossed verdict stands. A web seed never went through Connected, so
    // it has nothing to undo.
    if (m_webSeed || m_ended) return;
    m_ended = true;
    m_watch->Disconnected(m_local, m_remote, ours, crossed);
  }
  // Takes off one request for the piece. When none is left, as for a block that arrives after its
  // cancel, the shared count stays as it is.
  void Answered(int piece) {
    for (auto it = m_asked.begin(); it != m_asked.end(); ++it) {
      if (*it != piece) continue;
      m_asked.erase(it);
      m_watch->Asked(piece, -1);
      return;
    }
  }
  void DropAsked() {
    for (int piece : m_asked) m_watch->Asked(piece, -1);
    m_asked.clear();
  }

  std::shared_ptr<SwarmWatch> m_watch;
  const lt::peer_connection_handle m_peer;  // valid until on_disconnect
  // A copy, since Ended needs it from the destructor too, when the handle can no longer be asked.
  const lt::tcp::endpoint m_remote;
  const bool m_webSeed;
  bool m_ended = false;
  const bool m_local;  // on the user's own network (an internet café's PCs)
  std::vector<bool> m_has;
  std::vector<int> m_asked;
};

class WatchedTorrent final : public lt::torrent_plugin {
 public:
  explicit WatchedTorrent(std::shared_ptr<SwarmWatch> watch) : m_watch(std::move(watch)) {}
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& peer) override {
    // Built once, with class 0 for everywhere and class 1 for local ranges. A later rule replaces
    // an earlier one, so a private address yields 1 << 1 = 2 and an internet address 1 << 0 = 1.
    static const lt::ip_filter kLocalNetwork = MakePeerClassFilter(SwarmOptions(), 0, 1);
    const bool local =
        m_watch->LocalNetwork() && kLocalNetwork.access(peer.remote().address()) == 2u;
    const bool webSeed = peer.type() != lt::connection_type::bittorrent;
    return std::make_shared<WatchedPeer>(m_watch, peer, webSeed, local);
  }
  void on_piece_pass(lt::piece_index_t piece) override { m_watch->Passed(static_cast<int>(piece)); }
  void on_piece_failed(lt::piece_index_t piece) override { m_watch->Failed(static_cast<int>(piece)); }

 private:
  std::shared_ptr<SwarmWatch> m_watch;
};

}  // namespace

SwarmWatch::SwarmWatch(const std::vector<bool>& held, bool localNetwork)
    : m_pieces(static_cast<int>(held.size())),
      m_localNetwork(localNetwork),
      m_asked(held.size()),
      m_peerBlocks(held.size()) {
  m_state.held = held;
  m_state.availability.assign(held.size(), 0);
  m_state.localAvailability.assign(held.size(), 0);
}

SwarmSnapshot SwarmWatch::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  SwarmSnapshot copy = m_state;
  copy.peerDownloading.assign(static_cast<size_t>(m_pieces), false);
  // A piece with no request out but three blocks in from peers is still marked, until it passes or
  // fails its check.
  for (size_t p = 0; p < copy.peerDownloading.size(); ++p)
    copy.peerDownloading[p] = !copy.held[p] && (m_asked[p] > 0 || m_peerBlocks[p] > 0);
  return copy;
}

std::function<std::shared_ptr<lt::torrent_plugin>(const lt::torrent_handle&, lt::client_data_t)>
SwarmWatch::Plugin() {
  // The watch must already be owned by a shared_ptr, or shared_from_this throws. The function, the
  // torrent plugin and its peers each hold a reference, so the watch outlives their callbacks.
  std::shared_ptr<SwarmWatch> self = shared_from_this();
  return [self](const lt::torrent_handle&, lt::client_data_t) {
    return std::make_shared<WatchedTorrent>(self);
  };
}

void SwarmWatch::Has(int piece, int delta, bool local) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!InRange(piece, m_pieces)) return;
  m_state.availability[static_cast<size_t>(piece)] += delta;
  if (local) m_state.localAvailability[static_cast<size_t>(piece)] += delta;
}

void SwarmWatch::Asked(int piece, int delta) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (InRange(piece, m_pieces)) {
    int& asked = m_asked[static_cast<size_t>(piece)];
    asked = std::max(asked + delta, 0);
  }
}

void SwarmWatch::Received(int piece, int bytes, bool fromPeer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Bytes count whatever the piece index. A negative length counts as 0, since the cast would turn
  // it into a huge number.
  m_state.payloadReceived += static_cast<uint64_t>(std::max(bytes, 0));
  if (!fromPeer) m_state.webSeedReceived += static_cast<uint64_t>(std::max(bytes, 0));
  if (fromPeer && InRange(piece, m_pieces)) ++m_peerBlocks[static_cast<size_t>(piece)];
}

void SwarmWatch::Sent(int bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.uploaded += static_cast<uint64_t>(std::max(bytes, 0));
}

void SwarmWatch::Connected(bool local, const lt::address& peer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_state.peers;
  if (local) ++m_state.localPeers;
  m_rejoins.Opened(peer);
}

void SwarmWatch::Disconnected(bool local, const lt::tcp::endpoint& peer, const lt::address& ours,
                              bool crossed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_state.peers;
  if (local) --m_state.localPeers;
  m_rejoins.Closed(peer, ours, crossed, NowMs());
}

std::vector<lt::tcp::endpoint> SwarmWatch::TakeRejoins(uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rejoins.Take(nowMs);
}

void SwarmWatch::Passed(int piece) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!InRange(piece, m_pieces)) return;
  m_state.held[static_cast<size_t>(piece)] = true;
  // Requests still out for the piece stay in m_asked, but Snapshot does not mark a held piece as
  // downloading.
  m_peerBlocks[static_cast<size_t>(piece)] = 0;
}

void SwarmWatch::Failed(int piece) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The blocks received no longer count, so the piece stays marked as downloading only while
  // requests for it are out.
  if (InRange(piece, m_pieces)) m_peerBlocks[static_cast<size_t>(piece)] = 0;
}

}  // namespace norr::p2sp
