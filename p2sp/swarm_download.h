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
#include "swarm_disk_io.h"
#include "platform.h"
#include "rate_window.h"
#include "seed_source.h"
#include "swarm_settings.h"

namespace norr::p2sp {

class SwarmSession;
class SwarmWatch;

struct TorrentFile {
  std::shared_ptr<const lt::torrent_info> info;
  TorrentFacts facts;
};

// Reads a torrent file's bytes; nullopt (and why) when they are not a torrent.
// A file of ours as the session takes it: its complete directory and its name, in UTF-8.
void SwarmPathOf(const PathString& file, std::string* dir, std::string* name);

std::optional<TorrentFile> ReadTorrent(const std::vector<char>& bytes, std::string* why);

// The piece's SHA-1 as the torrent gives it; nullopt for a piece it has none for (a v2-only
// torrent, an index out of range).
std::optional<lt::sha1_hash> V1PieceHash(const lt::torrent_info& info, int piece);
// The piece's bytes are those the torrent names (any thread).
bool PieceMatches(const lt::torrent_info& info, int piece, const std::vector<char>& data);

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
  int peers = 0;                      // connected BitTorrent peers
  int localPeers = 0;                 // of them, on the local network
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
  // sessionCopy: the same bytes for the session to keep (made from data when empty).
  void Feed(int piece, std::shared_ptr<const std::vector<char>> data,
            std::vector<char> sessionCopy = {});
  // A fed piece whose check never came (the session kept a peer's unwritten blocks instead).
  void ForgetFed(int piece) { m_fed.erase(piece); }
  SwarmProgress Poll();
  // Returns once the session no longer touches the file.
  void Leave();
  // Every piece is in: nothing more is asked for or written, the peers stay connected.
  void StopDownloading();
  // Uploads the finished, verified file, now at path (the torrent and its peers stay), until
  // SeedingOver says so or the file changes.
  bool Seed(const PathString& path);
  bool Seeding() const { return m_seeding && m_torrent.is_valid(); }
  bool SeedingOver(uint64_t nowMs) const;
  // The file at the save path is no longer the one that was verified (size or time changed).
  bool SeededFileChanged() const;

 private:
  bool Add(const SwarmOptions& options, const PathString& path, const std::vector<bool>& held,
           const std::string& magnet);
  void OnAlert(const lt::alert& alert);
  void BanPeer(const lt::address& address);
  void ConnectPeers();
  void Rejoin(const std::vector<lt::tcp::endpoint>& peers);

  SwarmSession* m_session;  // not owned
  TorrentFile m_file;
  lt::torrent_handle m_torrent;
  std::shared_ptr<SwarmFileStore> m_store;  // the file the torrent reads and writes
  std::shared_ptr<SwarmWatch> m_watch;      // what the torrent's plugin saw
  RateWindow m_webSeedRate{2000};
  RateWindow m_peerRate{2000};
  uint64_t m_uploadedBeforeSeeding = 0;
  lt::sha1_hash m_storeKey;
  SwarmOptions m_options;
  std::vector<lt::tcp::endpoint> m_peers;  // given by address (tests, LANs)
  int m_polls = 0;
  std::set<int> m_fed;                      // fed pieces whose check is not heard yet
  std::vector<FedPieceVerdict> m_verdicts;  // heard since the last poll
  uint64_t m_swarmVerified = 0;
  std::string m_fileError;
  std::set<lt::address> m_banned;
  bool m_seeding = false;
  uint64_t m_seedingSinceMs = 0;
  PathString m_seedPath;
  FileStamp m_seedStamp;
};

}  // namespace norr::p2sp
