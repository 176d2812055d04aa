#pragma once
// Fetches the torrent of a magnet link from its swarm (the peers' metadata exchange). The
// torrent is in the session only for that: it downloads no piece and is removed again.
#include <functional>
#include <string>
#include <vector>

#include <libtorrent/alert.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "platform.h"
#include "swarm_settings.h"

namespace norr::p2sp {

class SwarmSession;

class MagnetFetch {
 public:
  // done runs on the engine thread, from SwarmSession::DeliverAlerts, with the torrent file's
  // bytes. It must not destroy this fetch itself (post the result on).
  using Done = std::function<void(std::vector<char> torrent)>;

  MagnetFetch(SwarmSession* session, Done done);
  ~MagnetFetch();  // removes the torrent from the session
  MagnetFetch(const MagnetFetch&) = delete;
  MagnetFetch& operator=(const MagnetFetch&) = delete;

  // Adds the link to the session; false (and why) when the session or the link refuses.
  // The session is pointed at the directory of the task's `savePath`: nothing is written there.
  bool Start(const SwarmOptions& options, const std::string& magnet, const PathString& savePath,
             std::string* why);

 private:
  void OnAlert(const lt::alert& alert);

  SwarmSession* m_session;  // not owned
  Done m_done;
  lt::torrent_handle m_torrent;
};

}  // namespace norr::p2sp
