// The swarm's file side without a session: which torrents are read at all, that a piece hash is
// never read from outside the torrent's info section (this runs under AddressSanitizer too),
// and when the disk side may take a fed piece's hash without reading the piece back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>

#include "swarm_disk_io.h"
#include "swarm_download.h"

using namespace norr::p2sp;

namespace {

constexpr int kPiece = 32 * 1024;
constexpr int kSize = 4 * kPiece + 5000;

std::vector<char> Bytes(int size, int seed) {
  std::vector<char> out(static_cast<size_t>(size));
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string TempDir() {
  const char* base = std::getenv("TMPDIR");
  if (!base) base = std::getenv("TEMP");
  std::string dir = std::string(base ? base : "/tmp") + "/norr-swarm-storage-" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    std::to_string(reinterpret_cast<uintptr_t>(&kSize) & 0xffff);
  CreateDirectories(PathFromUtf8(dir));
  return dir;
}

std::vector<char> MakeTorrent(const std::string& dir, const std::vector<char>& data, int piece,
                              lt::create_flags_t flags) {
  {
    std::ofstream(dir + "/setup.exe", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  lt::file_storage files;
  files.add_file("setup.exe", static_cast<int64_t>(data.size()));
  lt::create_torrent torrent(files, piece, flags);
  lt::set_piece_hashes(torrent, dir);
  std::vector<char> whole;
  lt::bencode(std::back_inserter(whole), torrent.generate());
  // As a magnet's peers send it: the info dictionary alone (no piece layers after it).
  const lt::torrent_info info(lt::span<const char>(whole.data(), static_cast<std::ptrdiff_t>(whole.size())),
                              lt::from_span);
  const std::string head = "d4:info", tail = "e";
  std::vector<char> out(head.begin(), head.end());
  out.insert(out.end(), info.info_section().begin(), info.info_section().end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(SwarmStorageTest, OnlyTorrentsWithV1HashesAreReadAndNoHashComesFromOutsideTheInfoSection) {
  const std::string dir = TempDir();
  // Small pieces, many of them: a v2-only torrent's hashes, looked for where v1 keeps them,
  // would lie far past its short info section.
  constexpr int kSmallPiece = 16 * 1024;
  constexpr int kLength = 200 * kSmallPiece + 777;
  const std::vector<char> data = Bytes(kLength, 1);
  const struct {
    const char* what;
    lt::create_flags_t flags;
    bool read;
  } cases[] = {
      {"v2 only", lt::create_torrent::v2_only, false},
      {"hybrid (v1 and v2)", {}, true},
      {"v1 only", lt::create_torrent::v1_only, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<char> bytes = MakeTorrent(dir, data, kSmallPiece, c.flags);
    std::string why;
    const std::optional<TorrentFile> torrent = ReadTorrent(bytes, &why);
    EXPECT_EQ(torrent.has_value(), c.read) << why;
    if (!c.read) EXPECT_NE(why.find("v2-only"), std::string::npos) << why;
    // The session's own reading, as a caller that skipped ReadTorrent would hold it.
    const lt::torrent_info info(lt::span<const char>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())),
                                lt::from_span);
    std::vector<bool> all(static_cast<size_t>(info.num_pieces()), true);
    const std::atomic<uint64_t> generation{7};
    const std::vector<bool> verified = CheckPieces(PathFromUtf8(dir + "/setup.exe"), info, all, generation, 7);
    for (int p = 0; p < info.num_pieces(); ++p) {
      const std::optional<lt::sha1_hash> hash = V1PieceHash(info, p);
      ASSERT_EQ(hash.has_value(), c.read) << p;
      EXPECT_EQ(verified[static_cast<size_t>(p)], c.read) << p;
      if (hash) {
        const int length = std::min(kSmallPiece, kLength - p * kSmallPiece);
        EXPECT_EQ(*hash, lt::hasher(data.data() + p * kSmallPiece, length).final()) << p;
      }
    }
    EXPECT_FALSE(V1PieceHash(info, info.num_pieces()));
    EXPECT_FALSE(V1PieceHash(info, -1));
  }
  std::remove((dir + "/setup.exe").c_str());
}

// A fed piece's hash is taken from the fed bytes only when every block written to it since
// is those bytes: a peer's block written over one of them makes the disk side read it back.
TEST(SwarmStorageTest, FedPieceHashIsTrustedOnlyWhileEveryBlockOnDiskIsTheFedOne) {
  const std::string dir = TempDir();
  const std::vector<char> piece = Bytes(kPiece, 2);
  const std::vector<char> other = Bytes(16 * 1024, 3);
  const lt::sha1_hash fedHash = lt::hasher(piece.data(), kPiece).final();
  std::vector<char> spoiled = piece;
  std::copy(other.begin(), other.end(), spoiled.begin() + 16 * 1024);
  const struct {
    const char* what;
    bool otherBlockAfterFeeding, otherBlockBeforeFeeding, sealed;
    std::vector<char> onDisk;  // what the file holds afterwards
    bool trusted;
  } cases[] = {
      {"every block the fed one", false, false, false, piece, true},
      {"a peer's block written after the fed ones", true, false, false, spoiled, false},
      {"a peer's block written before the feeding, the fed one over it", false, true, false, piece, true},
      {"sealed: nothing is written", false, false, true, std::vector<char>(kPiece), false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/part" + std::to_string(round++);
    std::shared_ptr<File> file = File::Open(PathFromUtf8(path), File::Mode::ReadWriteCreate);
    ASSERT_TRUE(file);
    SwarmFileStore store(file, 2 * kPiece, kPiece);
    lt::storage_error error;
    if (c.otherBlockBeforeFeeding) {
      ASSERT_TRUE(store.Write(1, 16 * 1024, other.data(), 16 * 1024, &error));
    }
    if (c.sealed) store.Seal();
    store.ExpectFed(1, std::make_shared<const std::vector<char>>(piece), fedHash);
    for (int offset = 0; offset < kPiece; offset += 16 * 1024)
      ASSERT_TRUE(store.Write(1, offset, piece.data() + offset, 16 * 1024, &error));
    if (c.otherBlockAfterFeeding) {
      ASSERT_TRUE(store.Write(1, 16 * 1024, other.data(), 16 * 1024, &error));
    }
    std::vector<lt::sha256_hash> blocks(2);
    const lt::sha1_hash hash = store.Hash(1, true, blocks, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(hash, lt::hasher(c.onDisk.data(), kPiece).final());
    EXPECT_EQ(blocks[1], lt::hasher256(c.onDisk.data() + 16 * 1024, 16 * 1024).final());
    EXPECT_EQ(store.PiecesTrusted(), c.trusted ? 1u : 0u);
    std::vector<char> back(kPiece);
    ASSERT_TRUE(store.Read(1, 0, back.data(), kPiece, &error));
    EXPECT_EQ(back, c.onDisk);
    file.reset();
    std::remove(path.c_str());
  }
}

}  // namespace
