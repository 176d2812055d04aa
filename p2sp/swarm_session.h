#pragma once
// The engine's one BitTorrent session, made at the first task that joins a swarm. Lives on the
// engine thread; libtorrent's own thread only wakes the engine when alerts wait.
#include <functional>
#include <memory>
#include <vector>

#include <libtorrent/alert.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "background_worker.h"
#include "swarm_disk_io.h"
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
  // Drops a peer no torrent is connected to from every torrent's list of peers, so that it can
  // be added anew without waiting out the reconnect delay; false when it is banned or connected.
  bool ForgetPeer(const lt::address& address);
  // The files the session's torrents read and write.
  SwarmFileRegistry& Files() { return *m_files; }
  // The thread that checks the mirrors' pieces against their torrents (engine thread only).
  BackgroundWorker& PieceChecker();
  // On the engine thread: hands waiting alerts to their listeners.
  void DeliverAlerts();

 private:
  void LoadDhtState(lt::session_params* params);
  void SaveDhtState();

  std::function<void()> m_wake;
  std::unique_ptr<BackgroundWorker> m_checker;  // made at the first piece
  std::shared_ptr<SwarmFileRegistry> m_files = std::make_shared<SwarmFileRegistry>();
  lt::ip_filter m_banned;  // the session's filter, kept here: asking for it would wait on its thread
  std::unique_ptr<lt::session> m_session;  // owned
  bool m_dht = false;                      // its routing state is kept between runs
  std::vector<std::pair<lt::torrent_handle, Listener>> m_listeners;
};

}  // namespace norr::p2sp
