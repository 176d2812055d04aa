// The seed text and the torrent it leads to: what joins a swarm and what stays HTTP only.
#include <gtest/gtest.h>

#include "piece_ranges.h"
#include "seed_source.h"

using namespace norr::p2sp;

namespace {

const char kHash[] = "c12fe1c06bba254a9dc9f519b335aa7c1367a88a";

TEST(SeedSourceTest, ReadsUrlsMagnetsAndPathsAndRefusesTheRest) {
  const struct {
    const char* text;
    bool allowFiles;
    SeedSource::Kind kind;
    const char* infoHash;
    const char* name;
  } cases[] = {
      {"", true, SeedSource::kNone, "", ""},
      {"http://seed.example/game.torrent", false, SeedSource::kTorrentUrl, "", ""},
      {"HTTPS://seed.example/g.torrent", false, SeedSource::kTorrentUrl, "", ""},
      {"http://", false, SeedSource::kNone, "", ""},
      {"http://a b/x.torrent", false, SeedSource::kNone, "", ""},
      {"ftp://seed.example/g.torrent", true, SeedSource::kNone, "", ""},
      {"javascript:alert(1)", true, SeedSource::kNone, "", ""},
      {"magnet:?xt=urn:btih:C12FE1C06BBA254A9DC9F519B335AA7C1367A88A&dn=Game%20Setup.exe", false,
       SeedSource::kMagnet, kHash, "Game Setup.exe"},
      // The same hash in base32.
      {"magnet:?dn=x&xt=urn:btih:YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK", false, SeedSource::kMagnet,
       kHash, "x"},
      {"magnet:?xt=urn:btih:1234&dn=short", false, SeedSource::kNone, "", ""},
      {"magnet:?dn=no-hash", false, SeedSource::kNone, "", ""},
      // Paths only from the command line, never from a configuration document.
      {"C:\\seeds\\game.torrent", true, SeedSource::kTorrentFile, "", ""},
      {"/srv/seeds/game.torrent", true, SeedSource::kTorrentFile, "", ""},
      {"C:\\seeds\\game.torrent", false, SeedSource::kNone, "", ""},
  };
  for (const auto& c : cases) {
    const SeedSource seed = ParseSeedSource(c.text, c.allowFiles);
    EXPECT_EQ(c.kind, seed.kind) << c.text;
    EXPECT_EQ(c.infoHash, seed.infoHash) << c.text;
    EXPECT_EQ(c.name, seed.name) << c.text;
    if (c.kind != SeedSource::kNone) {
      EXPECT_EQ(c.text, seed.location);
    }
  }
}

TEST(SeedSourceTest, OnlyATorrentThatProvablyDescribesTheTasksFileIsJoined) {
  TorrentFacts game;
  game.infoHash = kHash;
  game.fileCount = 1;
  game.fileName = "Setup.exe";
  game.fileSize = 1000;
  game.pieceLength = 256;
  game.pieceCount = 4;
  const SeedSource url = ParseSeedSource("http://s/g.torrent", false);
  const SeedSource magnet = ParseSeedSource(std::string("magnet:?xt=urn:btih:") + kHash, false);
  const SeedSource otherMagnet =
      ParseSeedSource("magnet:?xt=urn:btih:0000000000000000000000000000000000000000", false);
  TorrentFacts twoFiles = game;
  twoFiles.fileCount = 2;
  TorrentFacts empty = game;
  empty.fileSize = 0;
  TorrentFacts padFile = game;  // a torrent of one pad file completes without a check
  padFile.fileAttributes = true;
  TorrentFacts shortPieces = game;
  shortPieces.pieceCount = 3;
  TorrentFacts spaced = game;
  spaced.fileName = "My Game+1.exe";
  TorrentFacts extraPieces = game;
  extraPieces.pieceCount = 5;
  const struct {
    const char* what;
    const TorrentFacts& torrent;
    const SeedSource& seed;
    uint64_t knownSize;
    const char* target;
    bool joins;
    bool onlyPeersLeft = false;
    const char* linkName = "";
    std::vector<std::string> mirrors = {};
  } cases[] = {
      {"same size and name", game, url, 1000, "Setup.exe", true},
      {"same size, other name (a stale torrent)", game, url, 1000, "Other.exe", false, false, "",
       {"http://mirror.example/dl/Other.exe?sig=1"}},
      // The user saves under a name of their own; the mirrors name the file as the torrent does.
      {"saved under another name, the mirror's", game, url, 1000, "mine.exe", true, false, "",
       {"http://a.example/x/Other.exe", "https://b.example/dl/Setup.exe?sig=abc#top"}},
      {"the mirror's name escaped", spaced, url, 1000, "mine.exe", true, false, "",
       {"http://a.example/My%20Game%2B1.exe"}},
      {"a mirror without a name", game, url, 1000, "mine.exe", false, false, "", {"http://a.example/"}},
      {"other size", game, url, 999, "Setup.exe", false},
      {"size not known yet", game, url, 0, "Setup.exe", false},
      {"magnet's hash, size not known yet", game, magnet, 0, "Setup.exe", false},
      {"magnet's hash, size not known, nothing but peers left", game, magnet, 0, "Setup.exe", true,
       true},
      // The seed is engine-wide: another task's file (the game hall's installer) never takes it.
      {"magnet's hash, another task's file", game, magnet, 0, "Hall.exe", false, true},
      {"magnet's hash, another task's file of the same size", game, magnet, 1000, "Hall.exe", false},
      {"magnet's hash, the link's name, saved under another", game, magnet, 1000, "Copy.exe", true,
       false, "Setup.exe"},
      {"magnet's hash, other size", game, magnet, 999, "Setup.exe", false},
      {"other hash", game, otherMagnet, 1000, "Setup.exe", false},
      {"several files", twoFiles, url, 1000, "Setup.exe", false},
      {"empty file", empty, url, 1000, "Setup.exe", false},
      {"pad file", padFile, magnet, 1000, "Setup.exe", false},
      {"pieces short of the file", shortPieces, url, 1000, "Setup.exe", false},
      {"pieces past the file", extraPieces, url, 1000, "Setup.exe", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names{c.target, c.linkName};
    for (const std::string& mirror : c.mirrors) names.push_back(FileNameOfUrl(mirror));
    const std::string why =
        WhyTorrentIsNotTheTasks(c.torrent, c.seed, c.knownSize, names, c.onlyPeersLeft);
    EXPECT_EQ(c.joins, why.empty()) << c.what << ": " << why;
  }
}

}  // namespace

// The names a torrent's file is matched against: a mirror's, as a server names it.
TEST(SeedSourceTest, FileNameOfAMirror) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://h/games/Setup.exe", "Setup.exe"},
      {"https://h:8080/a/Setup.exe?sign=1/2#x", "Setup.exe"},
      {"http://h/%E6%B8%B8%E6%88%8F%20v2.exe", "\xe6\xb8\xb8\xe6\x88\x8f v2.exe"},
      {"http://h/a+b.exe", "a+b.exe"},
      {"http://h/dir/", ""},
      {"http://h", ""},
      {"http://h?x=/y.exe", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameOfUrl(c.url), c.name) << c.url;
}

// A download carried between HTTP and the swarm: only whole pieces count as held, and the held
// pieces give back exactly their bytes (the last piece is short).
TEST(PieceRangesTest, WholePiecesOnlyAndBackToTheSameBytes) {
  const PieceLayout layout{10 * 100 + 37, 100};
  ASSERT_EQ(layout.Count(), 11);
  EXPECT_EQ(layout.Piece(10).end, 1037u);

  RangeSet done;
  done.Add(0, 250);     // pieces 0, 1 and half of 2
  done.Add(399, 601);   // piece 4 and 5, but not 3 (byte 399 only)
  done.Add(1000, 1037); // the short last piece
  const std::vector<bool> held = PiecesHeld(done, layout);
  const std::vector<bool> expected = {true, true, false, false, true, true,
                                      false, false, false, false, true};
  EXPECT_EQ(held, expected);

  const std::vector<ByteRange> back = RangesOfPieces(held, layout).Ranges();
  const std::vector<ByteRange> want = {{0, 200}, {400, 600}, {1000, 1037}};
  EXPECT_EQ(back, want);

  // A bitfield longer than the file (a torrent of another size) reaches no byte past the end.
  EXPECT_EQ(RangesOfPieces(std::vector<bool>(50, true), layout).TotalBytes(), 1037u);
  EXPECT_EQ(PieceLayout{}.Count(), 0);
}
