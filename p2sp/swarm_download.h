#pragma once
// The swarm side of one download: its torrent in the engine's session, the partial file it
// shares with the HTTP side, the pieces held and the speeds from web seeds and from peers.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/alert.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "piece_ranges.h"
#include "platform.h"
#include "seed_source.h"
#include "swarm_settings.h"

namespace norr::p2sp {

class SwarmSession;

struct TorrentFile {
  std::shared_ptr<const lt::torrent_info> info;
  TorrentFacts facts;
};

// Reads a torrent file's bytes; nullopt (and why) when they are not a torrent.
// A file of ours as the session takes it: its complete directory and its name, in UTF-8.
void SwarmPathOf(const PathString& file, std::string* dir, std::string* name);

std::optional<TorrentFile> ReadTorrent(const std::vector<char>& bytes, std::string* why);

struct DroppedWebSeed {
  std::string url;
  std::string why;
  bool badData = false;  // it served a piece that failed its check
};

struct SwarmProgress {
  std::vector<bool> held;        // verified pieces, on disk
  uint32_t serverSpeed = 0;      // from web seeds, bytes per second
  uint32_t peerSpeed = 0;        // from peers
  uint64_t payloadReceived = 0;  // since joining
  bool complete = false;
  std::string fileError;         // the partial file could not be written: the task fails
  // Web seeds the swarm dropped since the last poll (a bad piece, a fatal answer).
  std::vector<DroppedWebSeed> dropped;
};

class SwarmDownload {
 public:
  SwarmDownload(SwarmSession* session, TorrentFile torrent);  // session: not owned
  ~SwarmDownload();
  SwarmDownload(const SwarmDownload&) = delete;
  SwarmDownload& operator=(const SwarmDownload&) = delete;

  PieceLayout Layout() const;
  // Joins with the partial file at dataPath already holding `held`; the mirrors serve as web
  // seeds beside the torrent's own, and `peers` ("host:port") are asked to connect.
  bool Join(const SwarmOptions& options, const PathString& dataPath, const std::vector<bool>& held,
            const std::vector<std::string>& mirrors);
  bool Joined() const { return m_torrent.is_valid(); }
  SwarmProgress Poll();
  // Returns once the session no longer touches the file.
  void Leave();
  // Uploads the finished, verified file at path while the engine runs.
  bool Seed(const SwarmOptions& options, const PathString& path);

 private:
  bool Add(const SwarmOptions& options, const PathString& path, const std::vector<bool>* held,
           const std::vector<std::string>& mirrors);
  void OnAlert(const lt::alert& alert);
  void ReportDroppedWebSeeds(SwarmProgress* progress);
  void ConnectPeers();
  void GateMirrors(const std::vector<bool>& held, const std::vector<std::vector<bool>>& peerPieces,
                   uint32_t peerSpeed);

  SwarmSession* m_session;  // not owned
  TorrentFile m_file;
  lt::torrent_handle m_torrent;
  std::vector<std::string> m_webSeeds;          // not dropped by the session
  bool m_mirrorsOn = true;                       // the web seeds are in the torrent
  std::vector<lt::tcp::endpoint> m_peers;        // given by address (tests, LANs)
  int m_polls = 0;
  int m_coveredPolls = 0;                        // polls in a row the peers covered the rest
  std::map<std::string, DroppedWebSeed> m_seedErrors;  // url: the error the session gave
  std::set<std::string> m_unexplained;               // dropped, reason not heard yet
  std::string m_fileError;
};

}  // namespace norr::p2sp
