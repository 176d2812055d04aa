/*
 * Counts peer connections per remote address and turns away those above the cap. The session
 * plugin gives every torrent plugin the same counter, which is asked for a place whenever a
 * BitTorrent connection appears. An admitted connection gets a peer plugin whose destructor gives
 * the place back; a refused one gets a plugin that holds no place and closes it.
 */
#include "swarm_address_cap.h"

#include <map>
#include <mutex>

#include <libtorrent/address.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/peer_connection_handle.hpp>

namespace norr::p2sp {
namespace {

// Connections per address, across every torrent of the session.
class AddressCount {
 public:
  explicit AddressCount(int cap) : m_cap(cap) {}
  bool TryAdd(const lt::address& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lookup inserts a zero for a new address. With a cap of 2 the count goes to 1, then 2,
    // and a third call is refused; with a cap of 0 the fresh entry is erased again, so refusals
    // leave nothing behind.
    int& count = m_counts[address];
    if (count >= m_cap) {
      if (count == 0) m_counts.erase(address);
      return false;
    }
    ++count;
    return true;
  }
  void Remove(const lt::address& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_counts.find(address);
    // Dropping the entry at zero keeps the map to addresses that have a live connection.
    if (it != m_counts.end() && --it->second <= 0) m_counts.erase(it);
  }

 private:
  const int m_cap;
  std::mutex m_mutex;
  std::map<lt::address, int> m_counts;
};

// Lives as long as its connection: counted from its start to its end.
class CountedPeer final : public lt::peer_plugin {
 public:
  CountedPeer(std::shared_ptr<AddressCount> count, lt::address address)
      : m_count(std::move(count)), m_address(std::move(address)) {}
  // Pairs with the TryAdd that succeeded before this object was made, so build one only after such
  // a success.
  ~CountedPeer() override { m_count->Remove(m_address); }

 private:
  std::shared_ptr<AddressCount> m_count;
  lt::address m_address;
};

// One connection too many: closed at its first chance (the session's own hooks, not while it
// is still being attached).
class RefusedPeer final : public lt::peer_plugin {
 public:
  explicit RefusedPeer(lt::peer_connection_handle peer) : m_peer(std::move(peer)) {}
  bool on_handshake(lt::span<const char>) override {
    Close();
    return true;
  }
  // Reaches a connection whose handshake never arrives.
  void tick() override { Close(); }

 private:
  void Close() {
    if (!m_peer.is_disconnecting())
      m_peer.disconnect(lt::errors::make_error_code(lt::errors::too_many_connections),
                        lt::operation_t::bittorrent);
  }
  lt::peer_connection_handle m_peer;
};

class CappedTorrent final : public lt::torrent_plugin {
 public:
  explicit CappedTorrent(std::shared_ptr<AddressCount> count) : m_count(std::move(count)) {}
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& peer) override {
    if (peer.type() != lt::connection_type::bittorrent) return nullptr;  // web seeds
    // The port is left out, so connections from different ports of one address share a count.
    const lt::address address = peer.remote().address();
    if (!m_count->TryAdd(address)) return std::make_shared<RefusedPeer>(peer);
    return std::make_shared<CountedPeer>(m_count, address);
  }

 private:
  std::shared_ptr<AddressCount> m_count;
};

class AddressCapPlugin final : public lt::plugin {
 public:
  explicit AddressCapPlugin(int cap) : m_count(std::make_shared<AddressCount>(cap)) {}
  std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle&, lt::client_data_t) override {
    return std::make_shared<CappedTorrent>(m_count);
  }

 private:
  std::shared_ptr<AddressCount> m_count;
};

}  // namespace

std::shared_ptr<lt::plugin> MakeAddressCapPlugin(int connectionsPerAddress) {
  return std::make_shared<AddressCapPlugin>(connectionsPerAddress);
}

}  // namespace norr::p2sp
