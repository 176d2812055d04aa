#pragma once
// Where a task's swarm comes from (engine option 3, norr-get --torrent) and whether a torrent
// describes the task's file. Decisions only: fetching and joining belong to the swarm side.
#include <cstdint>
#include <string>
#include <vector>

namespace norr::p2sp {

struct SeedSource {
  enum Kind { kNone, kTorrentUrl, kTorrentFile, kMagnet } kind = kNone;
  std::string location;  // the URL or file path; the magnet link itself
  std::string infoHash;  // magnet: 40 lowercase hex digits (base32 hashes converted)
  std::string name;      // magnet "dn=", URL-decoded; empty when not given
};

// Reads the seed text: an http:// or https:// URL of a torrent file, a magnet link with a
// BitTorrent info-hash, or (when files are allowed, as on norr-get's command line) a path.
// Anything else, the empty text included, is kNone: the task stays HTTP only.
SeedSource ParseSeedSource(const std::string& text, bool allowFiles);

// What a fetched torrent says about the file the task downloads.
struct TorrentFacts {
  std::string infoHash;  // 40 lowercase hex digits
  int fileCount = 0;
  std::string fileName;  // of the first file
  uint64_t fileSize = 0;
  bool fileAttributes = false;  // a pad, hidden, executable or link file, or one of them
  int pieceCount = 0;
  uint32_t pieceLength = 0;
};

// Why the torrent does not provably describe the task's file, or "" when it does: one plain
// file whose pieces cover it exactly, of the size the task knows, whose name is one the task's
// file goes by (its save path's, its link's), and with a magnet the magnet's info-hash too: the
// seed is engine-wide, and a task for another file must not take it up. Only when nothing but
// the peers is left (onlyPeersLeft) may a magnet's torrent join before the size is known.
// knownSize: the link's or the mirrors' (0: not known yet).
std::string WhyTorrentIsNotTheTasks(const TorrentFacts& torrent, const SeedSource& seed,
                                    uint64_t knownSize, const std::vector<std::string>& fileNames,
                                    bool onlyPeersLeft);
// The name a mirror's file goes by: the last segment of its URL's path, percent-decoded.
std::string FileNameOfUrl(const std::string& url);

// The reason while the task's size is still to come: the torrent may join once it is known.
extern const char kSizeNotKnownYet[];

}  // namespace norr::p2sp
