#include "tools/publish/publish_torrent.h"

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/error_code.hpp>

#include <filesystem>
#include <iterator>

namespace norr::publish {

uint32_t ChooseTorrentPieceSize(uint64_t fileSize) {
  constexpr uint32_t kSmallest = 256 * 1024;
  constexpr uint32_t kLargest = 16 * 1024 * 1024;
  constexpr uint64_t kMostPieces = 2000;
  uint32_t piece = kSmallest;
  while (piece < kLargest && fileSize > kMostPieces * piece) piece *= 2;
  return piece;
}

std::string MakeInstallerTorrent(const std::string& installerPath,
                                 const std::vector<std::string>& mirrorBases, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = fs::absolute(installerPath, ec);
  const uint64_t size = fs::file_size(path, ec);
  if (ec || size == 0) {
    *error = "installer \"" + installerPath + "\" cannot be read";
    return "";
  }
  lt::file_storage files;
  files.add_file(path.filename().string(), static_cast<std::int64_t>(size));
  lt::create_torrent maker(files, static_cast<int>(ChooseTorrentPieceSize(size)));
  for (const std::string& base : mirrorBases)
    maker.add_url_seed(base.empty() || base.back() == '/' ? base : base + "/");
  lt::error_code hashError;
  lt::set_piece_hashes(maker, path.parent_path().string(), hashError);
  if (hashError) {
    *error = "hashing \"" + installerPath + "\" failed: " + hashError.message();
    return "";
  }
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), maker.generate());
  return bytes;
}

}  // namespace norr::publish
