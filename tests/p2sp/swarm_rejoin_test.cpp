// Which peers are connected to again after two connections crossed and both were closed.
#include <gtest/gtest.h>

#include "swarm_rejoin.h"

using namespace norr::p2sp;

namespace {

const lt::address kLow = lt::make_address("192.168.77.10");
const lt::address kHigh = lt::make_address("192.168.77.13");
const lt::tcp::endpoint kLowPeer(kLow, 20581);
const lt::tcp::endpoint kHighPeer(kHigh, 20581);

// The crossing as the lower address sees it: its own connection closed as a duplicate, the
// other one closed by the other end. Once nothing is left, after a moment, it asks again; the
// higher address never does, so the two cannot cross a second time.
TEST(CrossedRejoinsTest, TheLowerAddressAsksAgainOnceBothHalvesAreGone) {
  for (const bool lower : {true, false}) {
    SCOPED_TRACE(lower ? "lower" : "higher");
    const lt::address ours = lower ? kLow : kHigh;
    const lt::tcp::endpoint theirs = lower ? kHighPeer : kLowPeer;
    CrossedRejoins rejoins;
    rejoins.Opened(theirs.address());  // ours
    rejoins.Opened(theirs.address());  // theirs, coming in
    rejoins.Closed(theirs, ours, true, 1000);
    EXPECT_TRUE(rejoins.Take(2000).empty()) << "one connection is still there";
    rejoins.Closed(theirs, ours, true, 2000);
    EXPECT_TRUE(rejoins.Take(2000 + CrossedRejoins::kSettleMs - 1).empty());
    const std::vector<lt::tcp::endpoint> due = rejoins.Take(2000 + CrossedRejoins::kSettleMs);
    if (lower) {
      ASSERT_EQ(1u, due.size());
      EXPECT_EQ(theirs, due[0]);
    } else {
      EXPECT_TRUE(due.empty());
    }
    EXPECT_TRUE(rejoins.Take(10000).empty()) << "asked once per crossing";
  }
}

// The half that was kept turning out to be an attempt that fails: asked then. A connection
// that came back and lasts (theirs, late), an ending that is no crossing (a timeout, another
// port), and a peer that keeps going away: asked at most twice.
TEST(CrossedRejoinsTest, NothingToMendOrEnoughTries) {
  {
    CrossedRejoins rejoins;
    rejoins.Opened(kHigh);  // our attempt, still under way
    rejoins.Opened(kHigh);
    rejoins.Closed(kHighPeer, kLow, true, 0);  // theirs, dropped for it
    EXPECT_TRUE(rejoins.Take(1000).empty());
    rejoins.Closed(kHighPeer, kLow, false, 3000);  // our attempt timed out
    EXPECT_EQ(1u, rejoins.Take(3000).size());
  }
  CrossedRejoins rejoins;
  rejoins.Opened(kHigh);
  rejoins.Closed(kHighPeer, kLow, true, 0);
  rejoins.Opened(kHigh);
  EXPECT_TRUE(rejoins.Take(CrossedRejoins::kPendingMs).empty()) << "connected again by itself";
  rejoins.Closed(kHighPeer, kLow, false, CrossedRejoins::kPendingMs + 1000);
  EXPECT_TRUE(rejoins.Take(20000).empty()) << "not a crossing, and the crossing is long past";

  for (int round = 0; round < CrossedRejoins::kMaxPerPeer + 1; ++round) {
    const uint64_t at = 20000 + round * 10000;
    rejoins.Opened(kHigh);
    rejoins.Closed(kHighPeer, kLow, true, at);
    EXPECT_EQ(round < CrossedRejoins::kMaxPerPeer ? 1u : 0u, rejoins.Take(at + 1000).size())
        << "round " << round;
  }
}

}  // namespace
