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
// file whose pieces cover it exactly, never of another size than the task knows, and either
// the magnet's info-hash or (the size known) the file's name: the one the task saves, or the
// one a mirror's URL gives it (mirrorUrls), as the publisher named it: a user may save under
// another name.
// knownSize: the link's or the mirrors' (0: not known yet).
std::string WhyTorrentIsNotTheTasks(const TorrentFacts& torrent, const SeedSource& seed,
                                    uint64_t knownSize, const std::string& targetFileName,
                                    const std::vector<std::string>& mirrorUrls = {});

}  // namespace norr::p2sp
