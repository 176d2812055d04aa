#pragma once
// The installer's torrent: the swarm's description of the file, with the mirrors as web seeds.
#include <cstdint>
#include <string>
#include <vector>

namespace norr::publish {

// A power of two from 256 KiB to 16 MiB that keeps the torrent near 2000 pieces at most.
uint32_t ChooseTorrentPieceSize(uint64_t fileSize);

// The bencoded torrent of the bytes at `dataPath`, named `fileName` in the torrent (the file
// the clients save; `dataPath` may be a staged copy under another name); "" with `error` set
// when the file cannot be read. Each mirror base URL (ending in "/") is a web seed the clients
// append the file name to; `trackerTiers` are its announce tiers, in order.
std::string MakeInstallerTorrent(const std::string& dataPath, const std::string& fileName,
                                 const std::vector<std::string>& mirrorBases,
                                 const std::vector<std::vector<std::string>>& trackerTiers,
                                 std::string* error);

// The hex info hashes clients announce a torrent under: its v1 hash and, for a v2 or hybrid
// torrent, the v2 hash cut to 20 bytes. False with `error` set when the bytes are no torrent.
bool TorrentInfoHashes(const std::string& torrentBytes, std::vector<std::string>* hexHashes,
                       std::string* error);

}  // namespace norr::publish
