#pragma once
// The swarm side of one download: its torrent in the engine's session, the partial file it
// shares with the HTTP side, the pieces held and the speeds from web seeds and from peers.
#include <atomic>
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

// Which of the `candidates` pieces of the file at path match the torrent's hashes. Gives up
// (nothing verified) once generation no longer equals expected.
std::vector<bool> CheckPieces(const PathString& path, const lt::torrent_info& info,
                              const std::vector<bool>& candidates,
                              const std::atomic<uint64_t>& generation, uint64_t expected);

// A piece the HTTP side fed to the swarm, once checked against the torrent.
struct FedPieceVerdict {
  int piece = 0;
  bool passed = false;
};

struct SwarmProgress {
  std::vector<bool> held;             // verified pieces (some blocks may still be on their way to disk)
  std::vector<bool> written;          // of them, those with every block on disk
  std::vector<bool> peerDownloading;  // pieces with blocks on their way from peers
  std::vector<int> availability;      // per piece, the connected peers that have it
  int localPeers = 0;                 // connected BitTorrent peers on the local network
  std::vector<int> localAvailability; // per piece, those of them that have it
  uint32_t serverSpeed = 0;           // from the torrent's own web seeds, bytes per second
  uint32_t peerSpeed = 0;             // from peers
  uint64_t payloadReceived = 0;       // since joining, checked or not
  uint64_t swarmVerified = 0;         // since joining: pieces from the swarm that passed
  std::vector<FedPieceVerdict> fed;   // checks of fed pieces since the last poll
  bool complete = false;              // every piece verified and on disk
  std::string fileError;  // the partial file could not be written: the task fails
};

class SwarmDownload {
 public:
  SwarmDownload(SwarmSession* session, TorrentFile torrent);  // session: not owned
  ~SwarmDownload();
  SwarmDownload(const SwarmDownload&) = delete;
  SwarmDownload& operator=(const SwarmDownload&) = delete;

  PieceLayout Layout() const;
  const TorrentFile& Torrent() const { return m_file; }
  // Joins with the partial file at dataPath holding `held` (pieces checked already). A magnet
  // seed's trackers, peers and web seeds come along; `options.peers` are asked to connect.
  bool Join(const SwarmOptions& options, const PathString& dataPath, const std::vector<bool>& held,
            const std::string& magnet);
  bool Joined() const { return m_torrent.is_valid() && !m_seeding; }
  // Bytes per second the peers and web seeds may bring in all; 0 unlimited.
  void SetDownloadLimit(uint64_t bytesPerSecond);
  // A whole piece from the mirrors: written and checked by the swarm like a peer's, its verdict
  // reported by Poll.
  void Feed(int piece, std::vector<char> data);
  // The piece's bytes are those the torrent names.
  bool Matches(int piece, const std::vector<char>& data) const;
  // A fed piece whose check never came (the session kept a peer's unwritten blocks instead).
  void ForgetFed(int piece) { m_fed.erase(piece); }
  SwarmProgress Poll();
  // Returns once the session no longer touches the file.
  void Leave();
  // Uploads the finished, verified file at path until SeedingOver says so.
  bool Seed(const SwarmOptions& options, const PathString& path);
  bool Seeding() const { return m_seeding && m_torrent.is_valid(); }
  bool SeedingOver(uint64_t nowMs) const;

 private:
  bool Add(const SwarmOptions& options, const PathString& path, const std::vector<bool>* held,
           const std::string& magnet);
  void OnAlert(const lt::alert& alert);
  void ConnectPeers();

  SwarmSession* m_session;  // not owned
  TorrentFile m_file;
  lt::torrent_handle m_torrent;
  SwarmOptions m_options;
  std::vector<lt::tcp::endpoint> m_peers;  // given by address (tests, LANs)
  int m_polls = 0;
  std::set<int> m_fed;                      // fed pieces whose check is not heard yet
  std::vector<FedPieceVerdict> m_verdicts;  // heard since the last poll
  uint64_t m_swarmVerified = 0;
  std::string m_fileError;
  bool m_seeding = false;
  uint64_t m_seedingSinceMs = 0;
};

}  // namespace norr::p2sp
