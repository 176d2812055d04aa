// The rate limit's budget, driven as the engine drives it: readers take what a read brings
// while tokens are left, and the engine comes back when the bucket says.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "token_bucket.h"

using namespace norr::p2sp;

namespace {

// Bytes `readers` connections take in `seconds` from an endless source, each read bringing
// up to the bucket's read size (or `readBytes` when given), woken as the engine wakes: at
// the latest every 100 ms, earlier when the bucket names a time.
uint64_t Simulate(uint64_t rate, int readers, uint64_t seconds, uint64_t readBytes = 0) {
  TokenBucket bucket(rate, 0);
  const uint64_t read = readBytes ? readBytes : bucket.ReadSize();
  uint64_t taken = 0;
  for (uint64_t now = 0; now < seconds * 1000;) {
    bucket.Refill(now);
    for (int r = 0; r < readers && bucket.MayReceive(); ++r) {
      bucket.Charge(read);
      taken += read;
    }
    now += std::clamp<uint64_t>(bucket.MsUntilReceive(), 1, 100);
  }
  return taken;
}

}  // namespace

TEST(TokenBucketTest, HoldsTheRateFrom64KiBUp) {
  for (uint64_t rate : {64ull << 10, 256ull << 10, 1ull << 20, 8ull << 20, 100ull << 20}) {
    for (int readers : {1, 8, 16}) {
      SCOPED_TRACE(std::to_string(rate) + " B/s, " + std::to_string(readers) + " readers");
      const double got = static_cast<double>(Simulate(rate, readers, 30)) / 30;
      EXPECT_NEAR(got / static_cast<double>(rate), 1.0, 0.01);
    }
  }
}

TEST(TokenBucketTest, AReadLargerThanTheBurstIsPaidOffNotLost) {
  // Reads of an unlimited transfer's size after the limit came: 2 s of debt each at 64 KiB/s.
  const double got = static_cast<double>(Simulate(64 << 10, 8, 120, 128 << 10)) / 120;
  EXPECT_NEAR(got / (64 << 10), 1.0, 0.03);
}

TEST(TokenBucketTest, StartsEmptyAndSavesOnlyAShortBurst) {
  TokenBucket bucket(1 << 20, 1000);
  EXPECT_FALSE(bucket.MayReceive()) << "no burst at the start";
  EXPECT_EQ(bucket.MsUntilReceive(), 1u);
  bucket.Refill(1500);
  EXPECT_EQ(bucket.Available(), 256u << 10) << "half a second at 1 MiB/s, capped at a quarter";
  bucket.Refill(60000);
  EXPECT_EQ(bucket.Available(), 256u << 10) << "a long idle time saves no more";
}

TEST(TokenBucketTest, ADebtTellsTheWaitAndIsBounded) {
  TokenBucket bucket(1000, 0);
  bucket.Refill(10);  // 10 bytes
  bucket.Charge(1010);
  EXPECT_FALSE(bucket.MayReceive());
  EXPECT_EQ(bucket.MsUntilReceive(), 1001u) << "1000 bytes owed at 1000 B/s, and a little more";
  bucket.Refill(1010);
  EXPECT_FALSE(bucket.MayReceive());
  bucket.Refill(1011);
  EXPECT_TRUE(bucket.MayReceive());
  // Peers' bytes far beyond the limit: the HTTP side waits a few seconds, not for ever.
  bucket.Charge(1 << 30);
  EXPECT_LE(bucket.MsUntilReceive(), 140000u);
}

TEST(TokenBucketTest, UnlimitedAndChangedRates) {
  TokenBucket bucket;
  EXPECT_FALSE(bucket.Limited());
  bucket.Charge(1 << 30);
  EXPECT_TRUE(bucket.MayReceive());
  EXPECT_EQ(bucket.MsUntilReceive(), 0u);
  EXPECT_EQ(bucket.ReadSize(), 128u << 10);
  bucket.SetRate(64 << 10, 0);
  EXPECT_FALSE(bucket.MayReceive()) << "a limit set later starts empty as well";
  EXPECT_EQ(bucket.ReadSize(), 2u << 10) << "small reads at a low rate";
  bucket.SetRate(0, 5);
  EXPECT_TRUE(bucket.MayReceive());
}

// One bucket for every task of the engine: the held connections of all of them go on in the
// order they were paused, as many as the tokens at hand feed one read each (32 KiB at 1 MiB/s).
TEST(TokenBucketTest, ReleaseGoesToTheLongestWaitingOfAnyTask) {
  struct Case {
    const char* what;
    uint64_t rate;
    uint64_t tokensAtMs;  // refilled from 0 to then
    uint64_t charged;
    std::vector<uint64_t> held;  // two tasks' pause times, interleaved
    std::optional<uint64_t> upTo;
  };
  const std::vector<Case> cases = {
      {"four reads' tokens, oldest four", 1 << 20, 100, 0, {50, 10, 40, 20, 30, 60}, 40},
      {"a part of a read still lets one go", 1 << 20, 100, 102350, {70, 5, 9}, 5},
      {"the oldest first even when it came last", 1 << 20, 20, 0, {90, 80, 3}, 3},
      {"no tokens", 1 << 20, 100, 104858, {10, 20}, std::nullopt},
      {"in debt", 1 << 20, 100, 200000, {10}, std::nullopt},
      {"nobody held", 1 << 20, 100, 0, {}, std::nullopt},
      {"unlimited: all", 0, 100, 0, {7, 3, 9}, 9},
  };
  for (const Case& c : cases) {
    TokenBucket bucket(c.rate, 0);
    bucket.Refill(c.tokensAtMs);
    bucket.Charge(c.charged);
    EXPECT_EQ(ReleaseUpTo(c.held, bucket), c.upTo) << c.what;
  }
}
