// The installer's torrent as clients will read it.
#include <gtest/gtest.h>

#include <libtorrent/torrent_info.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

#include "tools/publish/publish_torrent.h"

using namespace norr::publish;

namespace {

// Checks the piece size chosen for an installer, then builds a torrent and parses it with
// libtorrent, so the result is judged as a client sees it. MakeInstallerTorrent takes the path to
// read and the name to publish separately, which lets a staged file be described under its final
// name. An empty result means failure, with the reason in the error string.
TEST(PublishTorrentTest, PieceSizeGrowsWithTheFileWithinItsBounds) {
  const struct {
    uint64_t size;
    uint32_t piece;
  } cases[] = {
      {1, 256 * 1024},
      {500ull << 20, 256 * 1024},          // 2000 pieces of 256 KiB
      {501ull << 20, 512 * 1024},
      {4ull << 30, 4u << 20},               // 1024 pieces
      {100ull << 30, 16u << 20},            // capped: 6400 pieces
  };
  // At 256 KiB, 501 MiB would need 2004 pieces, so the size doubles and 1002 remain.
  for (const auto& c : cases) EXPECT_EQ(c.piece, ChooseTorrentPieceSize(c.size)) << c.size;
}

TEST(PublishTorrentTest, TorrentDescribesTheInstallerWithTheMirrorsAsWebSeeds) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "publish-torrent";
  std::filesystem::create_directories(dir);
  const std::filesystem::path installer = dir / "Setup.exe";
  {
    std::ofstream out(installer, std::ios::binary);
    for (int i = 0; i < 700000; ++i) out.put(static_cast<char>(i * 7));
  }
  std::string error;
  const std::string bytes = MakeInstallerTorrent(
      installer.string(), "Setup.exe", {"http://a.example/files/", "http://b.example/files"}, {}, &error);
  ASSERT_FALSE(bytes.empty()) << error;
  const lt::torrent_info info(bytes, lt::from_span);
  EXPECT_EQ(1, info.num_files());
  EXPECT_EQ("Setup.exe", info.files().file_name(lt::file_index_t(0)).to_string());
  EXPECT_EQ(700000, info.total_size());
  EXPECT_EQ(3, info.num_pieces());  // 256 KiB pieces
  ASSERT_EQ(2u, info.web_seeds().size());
  EXPECT_EQ("http://a.example/files/", info.web_seeds()[0].url);
  EXPECT_EQ("http://b.example/files/", info.web_seeds()[1].url);

  // A staged copy under another name makes the same torrent, and leaves nothing beside it.
  const std::filesystem::path staged = dir / "Setup.exe.publish-tmp";
  std::filesystem::copy_file(installer, staged);
  const std::string fromStaged = MakeInstallerTorrent(
      staged.string(), "Setup.exe", {"http://a.example/files/", "http://b.example/files"}, {}, &error);
  EXPECT_EQ(bytes, fromStaged) << error;
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));

  EXPECT_TRUE(MakeInstallerTorrent((dir / "missing.exe").string(), "missing.exe", {}, {}, &error).empty());
  EXPECT_NE(std::string::npos, error.find("missing.exe"));
  std::filesystem::remove_all(dir);
}

std::string Hex(const lt::sha1_hash& hash) {
  std::ostringstream text;
  text << hash;
  return text.str();
}

TEST(PublishTorrentTest, TheTorrentNamesItsTrackersByTierAndTheWhitelistItsHashes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "publish-torrent-trackers";
  std::filesystem::create_directories(dir);
  const std::filesystem::path installer = dir / "Setup.exe";
  std::ofstream(installer, std::ios::binary) << std::string(300000, 'x');
  std::string error;
  const std::string bytes = MakeInstallerTorrent(
      installer.string(), "Setup.exe", {"http://a.example/files/"},
      {{"udp://site.example:6969/announce", "http://site.example:6969/announce"}, {"udp://other.example:1/announce"}},
      &error);
  ASSERT_FALSE(bytes.empty()) << error;
  const lt::torrent_info info(bytes, lt::from_span);
  // (a reader shuffles the trackers within a tier, as clients are meant to)
  std::set<std::pair<int, std::string>> trackers;
  for (const lt::announce_entry& entry : info.trackers()) trackers.emplace(entry.tier, entry.url);
  EXPECT_EQ((std::set<std::pair<int, std::string>>{{0, "udp://site.example:6969/announce"},
                                                   {0, "http://site.example:6969/announce"},
                                                   {1, "udp://other.example:1/announce"}}),
            trackers);

  // What clients announce: the v1 hash and, for a hybrid torrent, the v2 hash cut to 20 bytes.
  std::vector<std::string> hashes;
  ASSERT_TRUE(TorrentInfoHashes(bytes, &hashes, &error)) << error;
  std::vector<std::string> expected = {Hex(info.info_hashes().v1)};
  if (info.info_hashes().has_v2()) expected.push_back(Hex(info.info_hashes().get(lt::protocol_version::V2)));
  EXPECT_EQ(expected, hashes);
  for (const std::string& hash : hashes) EXPECT_EQ(40u, hash.size()) << hash;

  hashes.clear();
  EXPECT_FALSE(TorrentInfoHashes("d8:announce0:e", &hashes, &error));
  EXPECT_FALSE(TorrentInfoHashes("", &hashes, &error));
  EXPECT_TRUE(hashes.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
