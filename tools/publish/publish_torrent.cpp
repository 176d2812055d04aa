/*
 * Builds the torrent of one installer with libtorrent and reads the info hashes back out of
 * torrent bytes. Building goes from file size to piece size, shows the data under its published
 * name, adds web seeds and trackers, hashes the pieces and only then encodes. The functions keep
 * no state between calls, and `error` is written only on failure.
 */
#include "tools/publish/publish_torrent.h"

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_info.hpp>

#include <filesystem>
#include <iterator>
#include <sstream>

namespace norr::publish {

uint32_t ChooseTorrentPieceSize(uint64_t fileSize) {
  constexpr uint32_t kSmallest = 256 * 1024;
  constexpr uint32_t kLargest = 16 * 1024 * 1024;
  constexpr uint64_t kMostPieces = 2000;
  // Doubles while the file needs more than 2000 pieces: 1 GiB exceeds 524,288,000 bytes (256 KiB
  // pieces) and 1,048,576,000 (512 KiB), so it gets 1 MiB and 1024 pieces. Past 33,554,432,000
  // bytes the 16 MiB cap wins and the count exceeds 2000.
  uint32_t piece = kSmallest;
  while (piece < kLargest && fileSize > kMostPieces * piece) piece *= 2;
  return piece;
}

namespace {

namespace fs = std::filesystem;

// libtorrent hashes files by their name in the torrent: a staged copy is shown to it under
// that name through a hard link (the same bytes, nothing copied) in a folder of its own.
class NamedView {
 public:
  NamedView(const fs::path& dataPath, const std::string& fileName, std::error_code& ec) {
    // No link is needed here; m_owned stays empty, so the destructor deletes nothing.
    if (dataPath.filename() == fileName) {
      m_directory = dataPath.parent_path();
      return;
    }
    // Next to the data, because a hard link cannot cross volumes.
    m_owned = fs::path(dataPath.string() + ".view.publish-tmp");
    // A folder left by an earlier run may still hold the link, and linking onto an existing name
    // fails.
    fs::remove_all(m_owned, ec);
    fs::create_directory(m_owned, ec);
    if (!ec) fs::create_hard_link(dataPath, m_owned / fileName, ec);
    m_directory = m_owned;
  }
  ~NamedView() {
    std::error_code ignored;
    if (!m_owned.empty()) fs::remove_all(m_owned, ignored);
  }
  NamedView(const NamedView&) = delete;
  NamedView& operator=(const NamedView&) = delete;
  const fs::path& directory() const { return m_directory; }

 private:
  fs::path m_directory;
  fs::path m_owned;
};

}  // namespace

std::string MakeInstallerTorrent(const std::string& dataPath, const std::string& fileName,
                                 const std::vector<std::string>& mirrorBases,
                                 const std::vector<std::vector<std::string>>& trackerTiers,
                                 std::string* error) {
  std::error_code ec;
  const fs::path path = fs::absolute(dataPath, ec);
  const uint64_t size = fs::file_size(path, ec);
  if (ec || size == 0) {
    *error = "installer \"" + dataPath + "\" cannot be read";
    return "";
  }
  // Must outlive the hashing below, which reads through it; its destructor removes the link folder
  // on every return.
  const NamedView view(path, fileName, ec);
  if (ec) {
    *error = "cannot link \"" + dataPath + "\" as \"" + fileName + "\" for hashing: " + ec.message();
    return "";
  }
  lt::file_storage files;
  files.add_file(fileName, static_cast<std::int64_t>(size));
  lt::create_torrent maker(files, static_cast<int>(ChooseTorrentPieceSize(size)));
  // A base without a final slash gets one, since clients append the file name only after a slash;
  // the empty() test guards back().
  for (const std::string& base : mirrorBases)
    maker.add_url_seed(base.empty() || base.back() == '/' ? base : base + "/");
  for (size_t tier = 0; tier < trackerTiers.size(); ++tier) {
    for (const std::string& url : trackerTiers[tier]) maker.add_tracker(url, static_cast<int>(tier));
  }
  lt::error_code hashError;
  lt::set_piece_hashes(maker, view.directory().string(), hashError);
  if (hashError) {
    *error = "hashing \"" + dataPath + "\" failed: " + hashError.message();
    return "";
  }
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), maker.generate());
  return bytes;
}

bool TorrentInfoHashes(const std::string& torrentBytes, std::vector<std::string>* hexHashes,
                       std::string* error) {
  lt::error_code ec;
  const lt::torrent_info info(torrentBytes, ec, lt::from_span);
  if (ec) {
    *error = ec.message();
    return false;
  }
  // Hashes are appended, v1 first, so a hybrid torrent adds two entries and earlier contents of
  // the list stay.
  const lt::info_hash_t hashes = info.info_hashes();
  for (const lt::protocol_version version : {lt::protocol_version::V1, lt::protocol_version::V2}) {
    if (!hashes.has(version)) continue;
    std::ostringstream hex;
    hex << hashes.get(version);
    hexHashes->push_back(hex.str());
  }
  return true;
}

}  // namespace norr::publish
