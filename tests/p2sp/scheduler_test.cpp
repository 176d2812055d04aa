// Span assignment, end-game and mirror choice, driven with a fake clock.
#include <gtest/gtest.h>

#include <map>

#include "mirror_pool.h"
#include "scheduler.h"

using namespace norr::p2sp;

namespace {
constexpr uint64_t MiB = 1024 * 1024;
}

// Transfers that each fetch their span whole, as a connection at one speed does; ids and the
// clock are the test's.
struct Simulation {
  explicit Simulation(SchedulerOptions o) : s(o) {}
  Scheduler s;
  int nextId = 1;
  uint64_t requested = 0;  // bytes asked of the mirrors
  std::vector<ByteRange> spans;

  std::optional<ByteRange> Start(uint64_t nowMs, uint64_t mirrorSpeed = 0) {
    auto span = s.Assign(nextId++, nowMs, mirrorSpeed);
    if (span) {
      requested += span->Length();
      spans.push_back(*span);
    }
    return span;
  }
};

TEST(SchedulerTest, FirstTransferProbesAndOthersWaitForTheSize) {
  Scheduler s;
  auto probe = s.Assign(1, 0);
  ASSERT_TRUE(probe);
  EXPECT_EQ(*probe, (ByteRange{0, kOpenEnd}));
  EXPECT_FALSE(s.Assign(2, 0)) << "nobody else starts before the size is known";
  s.SetSize(8 * MiB);
  EXPECT_EQ(s.EndOf(1), 8 * MiB);
  // The probe's answer covered its first megabyte only: the rest is free for the others.
  s.SetEnd(1, MiB);
  auto second = s.Assign(2, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->begin, MiB);
  EXPECT_EQ(s.EndOf(1), MiB) << "the probe is not cut";
}

// Every byte asked for once, and no running request cut short, whatever order the
// transfers finish in: a cut throws away what the server has already sent.
TEST(SchedulerTest, KnownSizeIsRequestedOnceInShrinkingPiecesWithoutCuts) {
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t connections;
  };
  const Case cases[] = {
      {"8 connections, 1 GiB", 1024 * MiB, 8},
      {"8 connections, uneven 64 MiB", 64 * MiB + 12345, 8},
      {"1 connection", 16 * MiB, 1},
      {"smaller than one piece", 100000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchedulerOptions o;
    o.connections = c.connections;
    Simulation sim(o);
    sim.s.SetSize(c.size);
    std::map<int, ByteRange> running;
    uint64_t now = 0;
    for (int round = 0; round < 100000 && !sim.s.Complete(); ++round) {
      while (running.size() < c.connections) {
        const int id = sim.nextId;
        auto span = sim.Start(now);
        if (!span) break;
        running[id] = *span;
      }
      ASSERT_FALSE(running.empty());
      // The transfer that started first finishes first (all run at one speed).
      auto first = running.begin();
      EXPECT_EQ(sim.s.EndOf(first->first), first->second.end) << "a running request was cut";
      now += 10;
      sim.s.OnWritten(first->first, first->second.begin, first->second.end, now);
      sim.s.Release(first->first);
      running.erase(first);
    }
    EXPECT_TRUE(sim.s.Complete());
    EXPECT_EQ(sim.requested, c.size) << "bytes asked for twice";
    // Early requests are large, late ones small, so the connections finish together.
    if (sim.spans.size() > 2 * c.connections) {
      EXPECT_GT(sim.spans.front().Length(), 2 * sim.spans[sim.spans.size() - 2].Length());
      EXPECT_LT(sim.spans.size(), 40u * c.connections) << "requests too small to be cheap";
    }
  }
}

TEST(SchedulerTest, SlowMirrorGetsOnlyAFewSecondsOfWork) {
  SchedulerOptions o;
  o.connections = 4;
  o.chunkMs = 4000;
  Scheduler s(o);
  s.SetSize(1024 * MiB);
  auto untried = s.Assign(1, 0, 0);
  auto fast = s.Assign(2, 0, 100 * MiB);
  auto slow = s.Assign(3, 0, 256 * 1024);  // 256 KiB/s per connection
  ASSERT_TRUE(untried && fast && slow);
  EXPECT_EQ(untried->Length(), o.untriedChunk) << "a few MiB until its speed is known";
  EXPECT_GT(fast->Length(), 64 * MiB);
  EXPECT_EQ(slow->Length(), MiB);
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

TEST(SchedulerTest, EndGameSplitsThenDuplicatesOnlyTheSlowTransfer) {
  SchedulerOptions o;
  o.connections = 2;
  Scheduler s(o);
  s.SetSize(2 * MiB);
  auto first = s.Assign(1, 0);
  auto second = s.Assign(2, 0);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->end, second->begin);
  EXPECT_EQ(second->end, 2 * MiB);
  // Transfer 2 is fast and finishes; transfer 1 crawls at 10 KB/s.
  s.OnWritten(2, second->begin, second->end, 600);
  s.Release(2);
  s.OnWritten(1, 0, 5000, 600);
  s.OnWritten(1, 5000, 10000, 1100);
  // A healthy transfer is never cut; this one would take minutes: an idle connection takes
  // the tail half.
  auto tail = s.Assign(3, 2000);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->end, first->end);
  EXPECT_GT(tail->begin, 10000u);
  EXPECT_EQ(s.EndOf(1), tail->begin);
  s.OnWritten(3, tail->begin, tail->end, 2500);
  s.Release(3);
  // Keep splitting until the slow one holds less than two small halves, then duplicate.
  int id = 4;
  for (; id < 40; ++id) {
    auto span = s.Assign(id, 3000 + id * 10);
    if (!span) break;
    if (span->begin == s.Done().NextMissing(0, first->end) && span->end == s.EndOf(1)) {
      // The duplicate fetches exactly what transfer 1 still lacks.
      s.OnWritten(id, span->begin, span->end, 3500 + id * 10);
      break;
    }
    s.OnWritten(id, span->begin, span->end, 3000 + id * 10 + 5);
    s.Release(id);
  }
  EXPECT_TRUE(s.IsFinished(1)) << "the slow transfer's bytes came from elsewhere: it is cancelled";
  EXPECT_TRUE(s.Complete());
}

// Under a rate limit the connections are slow because of the limit: a duplicate would only
// spend its budget on bytes another connection brings anyway.
TEST(SchedulerTest, WithoutDuplicatesTheEndGameOnlySplits) {
  SchedulerOptions o;
  o.connections = 1;
  o.duplicates = false;
  Scheduler s(o);
  s.SetSize(1 * MiB);
  auto slow = s.Assign(1, 0);
  ASSERT_TRUE(slow);
  s.OnWritten(1, 0, 5000, 600);
  s.OnWritten(1, 5000, 10000, 1100);
  for (int id = 2; id < 40; ++id) {
    auto span = s.Assign(id, 2000 + id * 10);
    if (!span) break;
    EXPECT_GE(span->begin, s.EndOf(1)) << "a split tail, never the slow one's own bytes";
    s.OnWritten(id, span->begin, span->end, 2000 + id * 10 + 5);
    s.Release(id);
  }
  EXPECT_FALSE(s.IsFinished(1)) << "the slow transfer keeps its bytes to itself";
  EXPECT_FALSE(s.Assign(99, 9000));
  s.AllowDuplicates(true);
  auto duplicate = s.Assign(100, 9000);
  ASSERT_TRUE(duplicate) << "a limit lifted: the end game may duplicate again";
  EXPECT_EQ(duplicate->end, s.EndOf(1));
}

TEST(SchedulerTest, FastTransfersAreLeftAloneInTheEndGame) {
  SchedulerOptions o;
  o.connections = 2;
  Scheduler s(o);
  s.SetSize(64 * MiB);
  auto a = s.Assign(1, 0);
  auto b = s.Assign(2, 0);
  ASSERT_TRUE(a && b);
  s.Done().Add(b->end, 64 * MiB);  // the rest came from elsewhere: nothing is unclaimed
  // Both are nine tenths done: each ends well within the end game's patience.
  s.OnWritten(1, a->begin, a->begin + a->Length() * 9 / 10, 600);
  s.OnWritten(2, b->begin, b->begin + b->Length() * 9 / 10, 600);
  EXPECT_FALSE(s.Assign(3, 1200)) << "splitting a fast transfer wastes what is in flight";
  EXPECT_EQ(s.EndOf(1), a->end);
  EXPECT_EQ(s.EndOf(2), b->end);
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
  for (int i = 0; i < 2; ++i) pool.OnTransient(0, 10000, std::nullopt);
  EXPECT_FALSE(pool.AllDisabled());
  pool.OnTransient(0, 20000, std::nullopt);
  EXPECT_TRUE(pool.AllDisabled()) << "given up after three failures in a row, not four";
}

TEST(MirrorPoolTest, APermanentErrorIsTriedOnceMore) {
  MirrorOptions o;
  o.backoffBaseMs = 100;
  o.maxConsecutiveFailures = 8;
  MirrorPool pool({"http://a/f"}, o);
  pool.OnPermanentError(0, 0);
  EXPECT_FALSE(pool.AllDisabled());
  EXPECT_EQ(pool.Pick(99, true), -1) << "after the usual first delay";
  EXPECT_EQ(pool.Pick(100, true), 0);
  pool.OnPermanentError(0, 100);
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

// Opens connections to the pool until it picks none; returns how many it opened.
int OpenAll(MirrorPool& pool, uint64_t nowMs) {
  int opened = 0;
  for (int m; opened < 64 && (m = pool.Pick(nowMs, true)) >= 0; ++opened) pool.OnStart(m);
  return opened;
}

TEST(MirrorPoolTest, AHostThatCapsConnectionsIsCappedNotFailed) {
  MirrorOptions o;
  o.maxConsecutiveFailures = 2;
  o.hostConnections = 16;
  // Two links to one host (another query, another credential) share its cap.
  MirrorPool pool({"http://cdn:81/f?sign=1", "http://u:p@CDN:81/g", "http://other/f"}, o);
  EXPECT_TRUE(pool.SameHost(0, 1));
  EXPECT_FALSE(pool.SameHost(0, 2));
  pool.OnFatal(2);
  EXPECT_EQ(OpenAll(pool, 0), 16);
  // Two of them work, the others get 503 (all started under the first cap): halved once.
  const uint64_t serial = pool.CapSerial(0);
  for (int i = 0; i < 14; ++i) {
    EXPECT_TRUE(pool.OnCongested(i % 2, 0, std::nullopt, 2, 15 - i, serial));
    pool.OnEnd(i % 2);
  }
  EXPECT_EQ(pool.HostCap(0), 8);
  EXPECT_FALSE(pool.AllDisabled());
  EXPECT_EQ(OpenAll(pool, 0), 6) << "no backoff: the connections that work are not held back";
  // The next round halves again, never below the two that work.
  for (int round = 0; round < 3; ++round) {
    const uint64_t under = pool.CapSerial(0);
    const int extra = pool.HostCap(0) - 2;
    for (int i = 0; i < extra; ++i) {
      pool.OnCongested(0, 0, std::nullopt, 2, 2, under);
      pool.OnEnd(0);
    }
    OpenAll(pool, 0);
  }
  EXPECT_EQ(pool.HostCap(0), 2);
  // Good answers grow it by one over about as many answers as it holds.
  pool.OnGoodAnswer(0);
  pool.OnGoodAnswer(1);
  EXPECT_EQ(pool.HostCap(0), 2);
  pool.OnGoodAnswer(0);
  EXPECT_EQ(pool.HostCap(0), 3);
  EXPECT_EQ(OpenAll(pool, 0), 1);
  // Retry-After holds new connections back, the working ones go on.
  const uint64_t under = pool.CapSerial(0);
  EXPECT_TRUE(pool.OnCongested(0, 1000, 5, 2, 2, under));
  pool.OnEnd(0);
  pool.OnEnd(0);  // and one that worked ended
  EXPECT_EQ(pool.Pick(5999, true), -1);
  EXPECT_EQ(pool.Pick(6000, true), 0);
  // Others open but none answered yet (their answers come later): a cap all the same, halved
  // to one at least.
  EXPECT_TRUE(pool.OnCongested(0, 7000, std::nullopt, 0, 1, pool.CapSerial(0)));
  EXPECT_EQ(pool.HostCap(0), 1);
  // With no other connection open a 503 is no cap: the caller counts it as the mirror's failure.
  EXPECT_FALSE(pool.OnCongested(0, 7000, std::nullopt, 0, 0, pool.CapSerial(0)));
}
