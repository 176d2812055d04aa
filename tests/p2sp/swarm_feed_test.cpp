// The bookkeeping of the mirrors feeding the swarm: whole pieces from scattered bytes, which
// pieces the mirrors fetch, and what failed checks say about mirrors and torrent.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "piece_assembler.h"
#include "source_verdicts.h"
#include "swarm_feed_choice.h"

using namespace norr::p2sp;

namespace {

// Bytes in any order make a piece once every byte is in, the short last piece too; two
// requests for one piece never mix; a request that ended drops what it half filled.
TEST(PieceAssemblerTest, WholePiecesPerRequestWhateverTheOrder) {
  const PieceLayout layout{250, 100};  // pieces of 100, 100, 50
  std::string file(250, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
  const std::string bad(250, 'X');
  PieceAssembler assembler(layout);

  EXPECT_TRUE(assembler.Add(1, 150, file.data() + 150, 60, 7).empty());  // half of 1, of 2
  EXPECT_TRUE(assembler.Add(1, 90, file.data() + 90, 50, 7).empty());    // 1 lacks 140..150
  EXPECT_TRUE(assembler.Add(2, 100, bad.data(), 100, 8).empty() == false);  // its own copy
  auto done = assembler.Add(1, 140, file.data() + 140, 10, 7);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].index, 1);
  EXPECT_EQ(std::string(done[0].data.begin(), done[0].data.end()), file.substr(100, 100));
  EXPECT_EQ(done[0].mirror, 7);

  done = assembler.Add(3, 200, file.data() + 200, 50, 9);  // the short last piece at once
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].index, 2);
  EXPECT_EQ(done[0].data.size(), 50u);

  EXPECT_TRUE(assembler.Add(4, 0, file.data(), 40, 9).empty());
  EXPECT_EQ(assembler.BufferedBytes(), 40u + 10u + 10u);  // request 1 holds 90..100, 200..210
  assembler.DropRequest(4);
  EXPECT_EQ(assembler.BufferedBytes(), 20u);
  EXPECT_TRUE(assembler.Add(5, 40, file.data() + 40, 60, 9).empty());  // the first 40 are gone
}

FeedPieceFacts Facts(size_t count) {
  return FeedPieceFacts{std::vector<bool>(count), std::vector<bool>(count), std::vector<int>(count),
                        std::vector<bool>(count), std::vector<int>(count)};
}

TEST(SwarmFeedChoiceTest, RarestFirstFromARandomPlaceThenWhatIsLeft) {
  FeedPieceFacts f = Facts(8);
  f.held[0] = f.held[1] = true;
  f.pending[2] = true;
  f.httpRequests[3] = 1;
  f.peerDownloading[4] = true;
  f.availability = {0, 0, 0, 0, 0, 2, 0, 0};  // 5 is with a peer; 6 and 7 with nobody
  for (uint32_t random = 0; random < 10; ++random) {
    const auto span = ChooseFeedPieces(f, false, 4, random);
    ASSERT_TRUE(span.has_value());
    EXPECT_TRUE(span->first == 6 || span->first == 7) << random;
    EXPECT_EQ(span->end, 8);  // a run of the rarest, as far as it goes
  }
  // Resting: only what no peer has.
  f.httpRequests[6] = f.httpRequests[7] = 1;
  EXPECT_FALSE(ChooseFeedPieces(f, true, 4, 0).has_value());
  // Serving: the piece a peer has comes next, then the one peers are bringing, then a
  // duplicate of a single HTTP request; never a held or pending piece.
  auto span = ChooseFeedPieces(f, false, 4, 0);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->first, 5);
  EXPECT_EQ(span->end, 6);
  f.httpRequests[5] = 1;
  span = ChooseFeedPieces(f, false, 4, 0);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->first, 4);
  f.httpRequests[4] = 1;
  span = ChooseFeedPieces(f, false, 4, 0);
  ASSERT_TRUE(span.has_value());
  EXPECT_TRUE(span->first >= 3 && span->end == span->first + 1);
  for (int p = 3; p < 8; ++p) f.httpRequests[static_cast<size_t>(p)] = 2;
  EXPECT_FALSE(ChooseFeedPieces(f, false, 4, 0).has_value());
}

// Clients that start together: each goes on from where its last span ended while that piece
// is as rare as any, so their stretches overlap only where they meet, and with local peers
// connected a span is one piece (a long one would claim what the peers are about to bring).
TEST(SwarmFeedChoiceTest, GoesOnFromItsLastSpanAndTakesOnePieceWithPeers) {
  FeedPieceFacts f = Facts(16);
  f.availability[9] = 1;  // a peer has it
  f.held[12] = true;
  const struct {
    const char* what;
    int peers, after;
    int first, end;  // -1: a random place among the rarest
  } cases[] = {
      {"alone: a run from where it was", 0, 4, 4, 8},
      {"alone, the run stops before a piece a peer has", 0, 6, 6, 9},
      {"local peers: one piece, from where it was", 2, 4, 4, 5},
      // Elsewhere, with local peers: the middle of the longest untouched run (0..8).
      {"where it was, a peer has it: the longest run's middle", 2, 9, 4, 5},
      {"where it was is held: the same", 2, 12, 4, 5},
      {"past the end: the same", 2, 16, 4, 5},
      {"alone, where it was is held: a random place", 0, 12, -1, -1},
  };
  std::set<int> firsts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.localPeers = c.peers;
    for (uint32_t random = 0; random < 16; ++random) {
      const auto span = ChooseFeedPieces(f, false, 4, random, c.after);
      ASSERT_TRUE(span.has_value());
      if (c.first >= 0) {
        EXPECT_EQ(c.first, span->first);
        EXPECT_EQ(c.end, span->end);
      } else {
        EXPECT_NE(9, span->first);
        EXPECT_NE(12, span->first);
        firsts.insert(span->first);
      }
    }
  }
  EXPECT_GT(firsts.size(), 3u) << "a random place is not one place";
  // No peer to trade with: the file's order, wherever the last span ended, so that the
  // whole-file hash follows the pieces as they come.
  FeedPieceFacts alone = f;
  alone.localPeers = 0;
  alone.alone = true;
  alone.held[0] = true;
  for (int after : {-1, 4, 12, 16}) {
    const auto span = ChooseFeedPieces(alone, false, 4, 7, after);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(1, span->first) << after;
    EXPECT_EQ(5, span->end) << after;
  }
  // Nothing known yet about the others (every piece untouched): a random place, not the
  // middle every client would pick alike.
  FeedPieceFacts fresh = Facts(16);
  fresh.localPeers = 3;
  std::set<int> starts;
  for (uint32_t random = 0; random < 16; ++random)
    starts.insert(ChooseFeedPieces(fresh, false, 4, random)->first);
  EXPECT_GT(starts.size(), 3u);
}

// PCs of one network share the mirror's uplink: what one of them has comes from it at LAN speed,
// and the mirror fetches such a piece only when nothing else is left, one connection at a time
// (the LAN peer may keep us choked), never while the peers deliver.
TEST(SwarmFeedChoiceTest, PiecesALocalPeerHasAreLeftToIt) {
  FeedPieceFacts f = Facts(6);
  f.localPeers = 2;
  f.localAvailability = {1, 1, 0, 1, 1, 1};
  f.availability = {1, 1, 0, 1, 1, 1};
  for (uint32_t random = 0; random < 8; ++random) {
    const auto span = ChooseFeedPieces(f, false, 4, random);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(2, span->first);
    EXPECT_EQ(3, span->end);
  }
  f.held[2] = true;  // only pieces local peers have are left
  const struct {
    const char* what;
    bool resting, httpRunning, chosen;
  } cases[] = {
      {"no transfer running: one", false, false, true},
      {"a transfer running: that one is enough", false, true, false},
      {"the peers deliver: none", true, false, false},
  };
  for (const auto& c : cases) {
    FeedPieceFacts g = f;
    if (c.httpRunning) g.httpRequests[0] = 1;
    EXPECT_EQ(c.chosen, ChooseFeedPieces(g, c.resting, 4, 0).has_value()) << c.what;
  }
}

TEST(SwarmFeedChoiceTest, MirrorsRestOnlyForPeersThatDeliverCheckedPiecesFaster) {
  const uint64_t mirrors = 2 << 20;
  const struct {
    const char* what;
    uint64_t peerSpeed, mirrorSpeed;
    bool rest;
  } cases[] = {
      {"peers faster", 3 << 20, mirrors, true},
      {"peers slower than the mirrors", 1 << 20, mirrors, false},
      {"nothing checked comes from peers (liars)", 0, mirrors, false},
      {"mirrors not heard yet, peers useful", 1 << 20, 0, true},
      {"peers barely trickle", 100 << 10, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rest, MirrorsMayRest(c.peerSpeed, c.mirrorSpeed)) << c.what;
  // Once resting, a dip of the peers is ridden out; a fall to under half is not.
  EXPECT_FALSE(MirrorsMustServe(mirrors * 3 / 4, mirrors));
  EXPECT_TRUE(MirrorsMustServe(mirrors / 2 - 1, mirrors));
  EXPECT_TRUE(MirrorsMustServe(0, mirrors));
}

// What the checks of the mirrors' pieces say: which mirror lies, whether the torrent is stale,
// who is held back and who is asked for a second opinion. Peers never witness here.
TEST(SourceVerdictsTest, MirrorsJudgeEachOtherAndTheTorrent) {
  struct Check {
    int mirror, piece;
    bool passed;
    uint64_t digest;  // of the bytes, for failures
  };
  const uint64_t a = 0xa, b = 0xb, c = 0xc;
  const struct {
    const char* what;
    std::vector<Check> checks;
    bool stale;
    std::vector<int> bad;
    std::vector<int> heldBack;  // of mirrors 0 and 1
    bool corroborated;
    int secondOpinionFor1;  // the piece mirror 1 is asked for, or -1
  } cases[] = {
      {"a mirror whose failed piece another mirror's bytes pass lies",
       {{0, 1, false, a}, {0, 2, false, b}, {1, 1, true, 0}}, false, {0}, {0}, true, 2},
      {"one failure another mirror's bytes pass: a bit flipped on the way",
       {{0, 1, false, a}, {1, 1, true, 0}, {0, 2, true, 0}}, false, {}, {}, true, -1},
      {"two mirrors send the same failing bytes: the torrent is stale",
       {{0, 1, false, a}, {1, 1, false, a}}, true, {}, {}, false, -1},
      {"a stale torrent that matches some pieces: nobody is blamed",
       {{0, 0, true, 0}, {1, 3, true, 0}, {0, 1, false, a}, {0, 2, false, b}, {1, 1, false, a}},
       true, {}, {0}, true, 2},
      {"a lone mirror's failures: held back, the other is asked for them",
       {{0, 1, false, a}, {0, 2, false, b}}, false, {}, {0}, false, 1},
      {"one failure: not held back yet", {{0, 1, false, a}}, false, {}, {}, false, 1},
      {"the same bytes twice from one mirror count once",
       {{0, 1, false, a}, {0, 1, false, a}}, false, {}, {}, false, 1},
      {"two mirrors fail a piece with different bytes: nothing is proven",
       {{0, 1, false, a}, {1, 1, false, b}}, false, {}, {}, false, -1},
      {"...and a third piece failing from one of them holds it back",
       {{0, 1, false, a}, {1, 1, false, b}, {0, 2, false, c}}, false, {}, {0}, false, 2},
      {"pieces of mixed origin tell nothing",
       {{-1, 1, false, a}, {-1, 1, false, b}, {-1, 2, false, c}, {-1, 3, true, 0}}, false, {}, {}, false, -1},
      {"a mirror's piece that passes vouches for the torrent", {{1, 4, true, 0}}, false, {}, {}, true, -1},
  };
  for (const auto& test : cases) {
    SourceVerdicts v;
    for (const Check& check : test.checks)
      v.OnMirrorPiece(check.mirror, check.piece, check.passed, check.digest);
    EXPECT_EQ(v.StaleTorrent(), test.stale) << test.what;
    EXPECT_EQ(v.TakeBadMirrors(), test.bad) << test.what;
    EXPECT_TRUE(v.TakeBadMirrors().empty()) << test.what << ": told once";
    std::vector<int> held;
    for (int m = 0; m < 2; ++m)
      if (v.HoldBack(m)) held.push_back(m);
    EXPECT_EQ(held, test.heldBack) << test.what;
    EXPECT_EQ(v.Corroborated(), test.corroborated) << test.what;
    EXPECT_EQ(v.SecondOpinionFor(1), test.secondOpinionFor1) << test.what;
  }
}

}  // namespace
