#pragma once
// The engine's one BitTorrent session, made at the first task that joins a swarm. Lives on the
// engine thread; libtorrent's own thread only wakes the engine when alerts wait.
#include <functional>
#include <memory>
#include <vector>

#include <libtorrent/alert.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "swarm_settings.h"

namespace norr::p2sp {

class SwarmSession {
 public:
  using Listener = std::function<void(const lt::alert&)>;

  // wake is called from libtorrent's thread.
  explicit SwarmSession(std::function<void()> wake);
  ~SwarmSession();
  SwarmSession(const SwarmSession&) = delete;
  SwarmSession& operator=(const SwarmSession&) = delete;

  // Starts the session with the options in force at the first call; nullptr when it cannot.
  lt::session* Get(const SwarmOptions& options);
  // Alerts about one torrent go to its listener until Forget.
  void Listen(const lt::torrent_handle& torrent, Listener listener);
  void Forget(const lt::torrent_handle& torrent);
  // Removes a torrent and returns once the session no longer touches its files.
  void Remove(const lt::torrent_handle& torrent);
  // Keeps every connection from address out, on whatever port it comes back.
  void Ban(const lt::address& address);
  // On the engine thread: hands waiting alerts to their listeners.
  void DeliverAlerts();

 private:
  void LoadDhtState(lt::session_params* params);
  void SaveDhtState();

  std::function<void()> m_wake;
  std::unique_ptr<lt::session> m_session;  // owned
  bool m_dht = false;                      // its routing state is kept between runs
  std::vector<std::pair<lt::torrent_handle, Listener>> m_listeners;
};

}  // namespace norr::p2sp
