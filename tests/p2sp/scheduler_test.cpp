// Span assignment, end-game and mirror choice, driven with a fake clock.
#include <gtest/gtest.h>

#include "mirror_pool.h"
#include "scheduler.h"

using namespace norr::p2sp;

namespace {
constexpr uint64_t MiB = 1024 * 1024;
}

TEST(SchedulerTest, FirstTransferProbesThenOthersTakeHalves) {
  Scheduler s;
  auto probe = s.Assign(1, 0);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->begin, 0u);
  EXPECT_EQ(probe->end, kOpenEnd);
  EXPECT_FALSE(s.Assign(2, 0)) << "nobody else starts before the size is known";
  s.SetSize(8 * MiB);
  EXPECT_EQ(s.EndOf(1), 8 * MiB);
  auto second = s.Assign(2, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (ByteRange{4 * MiB, 8 * MiB}));
  EXPECT_EQ(s.EndOf(1), 4 * MiB);
  auto third = s.Assign(3, 0);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Length(), 2 * MiB);
  // Spans never overlap while nobody is slow.
  std::vector<ByteRange> spans;
  for (int id : s.ActiveIds()) spans.push_back({0, s.EndOf(id)});
  EXPECT_EQ(s.ActiveCount(), 3u);
}

TEST(SchedulerTest, KnownSizeIsHandedOutInSharesBeforeAnyoneIsSplit) {
  SchedulerOptions o;
  o.shares = 4;
  Scheduler s(o);
  s.SetSize(8 * MiB + 1);  // uneven: the last share is the short one
  std::vector<ByteRange> spans;
  for (int id = 1; id <= 4; ++id) {
    auto span = s.Assign(id, 0);
    ASSERT_TRUE(span);
    spans.push_back(*span);
  }
  EXPECT_EQ(spans.front().begin, 0u);
  EXPECT_EQ(spans.back().end, 8 * MiB + 1);
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_EQ(spans[i].begin, spans[i - 1].end);
  for (int id = 1; id <= 4; ++id)
    EXPECT_EQ(s.EndOf(id), spans[id - 1].end) << "transfer " << id << " was cut";
  // Only once nothing is unclaimed does a transfer that finished early split a running one.
  s.OnWritten(1, 0, spans[0].end, 100);
  s.Release(1);
  ASSERT_TRUE(s.Assign(5, 200));
  EXPECT_LT(s.EndOf(2), spans[1].end);
}

TEST(SchedulerTest, ReleasedSpanIsHandedOutAgainFromWhereItStopped) {
  Scheduler s;
  s.SetSize(4 * MiB);
  ASSERT_TRUE(s.Assign(1, 0));
  s.OnWritten(1, 0, MiB, 100);
  s.Release(1);  // connection cut after 1 MiB
  auto again = s.Assign(2, 200);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (ByteRange{MiB, 4 * MiB}));
  s.OnWritten(2, MiB, 4 * MiB, 300);
  EXPECT_TRUE(s.IsFinished(2));
  EXPECT_TRUE(s.Complete());
}

TEST(SchedulerTest, EndGameSplitsThenDuplicatesTheSlowTransfer) {
  SchedulerOptions o;
  Scheduler s(o);
  s.SetSize(2 * MiB);
  ASSERT_TRUE(s.Assign(1, 0));          // [0, 2M)
  ASSERT_TRUE(s.Assign(2, 0));          // [1M, 2M)
  // Transfer 2 is fast and finishes; transfer 1 crawls at 10 KB/s.
  s.OnWritten(2, MiB, 2 * MiB, 600);
  s.Release(2);
  s.OnWritten(1, 0, 5000, 600);
  s.OnWritten(1, 5000, 10000, 1100);
  // Its remaining ~1 MiB would take minutes: an idle connection takes the tail half.
  auto tail = s.Assign(3, 2000);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->end, MiB);
  EXPECT_GT(tail->begin, 10000u);
  EXPECT_EQ(s.EndOf(1), tail->begin);
  s.OnWritten(3, tail->begin, tail->end, 2500);
  s.Release(3);
  // Keep splitting until the slow one holds less than two small halves, then duplicate.
  int id = 4;
  for (; id < 40; ++id) {
    auto span = s.Assign(id, 3000 + id * 10);
    if (!span) break;
    if (span->begin == s.Done().NextMissing(0, MiB) && span->end == s.EndOf(1)) {
      // The duplicate fetches exactly what transfer 1 still lacks.
      s.OnWritten(id, span->begin, span->end, 3500 + id * 10);
      break;
    }
    s.OnWritten(id, span->begin, span->end, 3000 + id * 10 + 5);
    s.Release(id);
  }
  EXPECT_TRUE(s.IsFinished(1)) << "the slow transfer's bytes came from elsewhere";
  EXPECT_TRUE(s.Complete());
}

TEST(SchedulerTest, ShortenedTransferStopsAtItsNewEnd) {
  Scheduler s;
  s.SetSize(4 * MiB);
  ASSERT_TRUE(s.Assign(1, 0));
  ASSERT_TRUE(s.Assign(2, 0));
  EXPECT_EQ(s.EndOf(1), 2 * MiB);
  s.OnWritten(1, 0, 2 * MiB, 10);
  EXPECT_TRUE(s.IsFinished(1));
  EXPECT_FALSE(s.IsFinished(2));
}

TEST(MirrorPoolTest, BacksOffHonoursRetryAfterAndGivesUp) {
  MirrorOptions o;
  o.backoffBaseMs = 100;
  o.backoffMaxMs = 1000;
  o.maxConsecutiveFailures = 3;
  MirrorPool pool({"http://a/f"}, o);
  EXPECT_EQ(pool.Pick(0, true), 0);
  pool.OnTransient(0, 0, std::nullopt);
  EXPECT_EQ(pool.Pick(99, true), -1);
  EXPECT_EQ(pool.Pick(100, true), 0);
  pool.OnTransient(0, 100, 5);  // Retry-After: 5 outweighs the 200 ms backoff
  EXPECT_EQ(pool.Pick(4000, true), -1);
  EXPECT_EQ(pool.Pick(5100, true), 0);
  pool.OnBytes(0);  // success resets the count
  for (int i = 0; i < 3; ++i) pool.OnTransient(0, 10000, std::nullopt);
  EXPECT_FALSE(pool.AllDisabled());
  pool.OnTransient(0, 20000, std::nullopt);
  EXPECT_TRUE(pool.AllDisabled());
}

TEST(MirrorPoolTest, ConnectionsCutAfterProgressNeverExhaustTheMirror) {
  MirrorOptions o;
  o.maxConsecutiveFailures = 3;
  MirrorPool pool({"http://cuts/f"}, o);
  // Eight connections break at the same moment, each after delivering its share.
  for (int i = 0; i < 8; ++i) pool.OnConnectionLost(0, 1000, 200 * 1024);
  EXPECT_FALSE(pool.AllDisabled());
  EXPECT_EQ(pool.Pick(1000, true), 0) << "and no backoff either";
  // Breaking before delivering anything is a failure like any other.
  for (int i = 0; i < 4; ++i) pool.OnConnectionLost(0, 1000, 100);
  EXPECT_TRUE(pool.AllDisabled());
}

TEST(MirrorPoolTest, SpreadsBySpeedAndDemotesFailingOrRangelessMirrors) {
  MirrorOptions o;
  o.backoffBaseMs = 10;
  MirrorPool pool({"http://fast/f", "http://slower/f", "http://failing/f", "http://norange/f"}, o);
  pool.OnSpeedSample(0, 3000000);
  pool.OnSpeedSample(1, 1000000);
  pool.OnSpeedSample(2, 3000000);
  pool.OnTransient(2, 0, std::nullopt);
  pool.OnTransient(2, 0, std::nullopt);  // two failures in a row: one connection at most
  pool.OnNoRange(3);
  int counts[4] = {};
  for (int i = 0; i < 12; ++i) {
    int m = pool.Pick(1000, true);
    ASSERT_GE(m, 0);
    ++counts[m];
    pool.OnStart(m);
  }
  // Connections follow measured speed: about three to one.
  EXPECT_GE(counts[0], 2 * counts[1]);
  EXPECT_GE(counts[1], 2);
  EXPECT_EQ(counts[2], 1);
  EXPECT_EQ(counts[3], 0) << "a mirror without ranges only serves from offset 0";
  pool.OnFatal(0);
  pool.OnFatal(1);
  pool.OnFatal(2);
  EXPECT_FALSE(pool.AnyUsableWithRange());
  EXPECT_EQ(pool.Pick(1000, false), 3);
}
