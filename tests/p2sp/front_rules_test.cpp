// The front hasher's bookkeeping: where the held front is, when a job is worth posting, when
// what was hashed no longer describes the file, and how a paced check waits.
#include <gtest/gtest.h>

#include "front_rules.h"

using namespace norr::p2sp;

namespace {
constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t GiB = 1024 * MiB;

RangeSet Held(std::initializer_list<ByteRange> ranges) {
  RangeSet set;
  for (const ByteRange& r : ranges) set.Add(r.begin, r.end);
  return set;
}
}  // namespace

TEST(FrontRulesTest, FrontIsTheHeldRunFromByteZero) {
  const struct {
    const char* name;
    RangeSet done;
    uint64_t size, front;
  } cases[] = {
      {"nothing held", Held({}), 100, 0},
      {"a run from 0", Held({{0, 40}}), 100, 40},
      {"a gap stops it", Held({{0, 40}, {50, 100}}), 100, 40},
      {"nothing from 0", Held({{10, 100}}), 100, 0},
      {"whole file", Held({{0, 100}}), 100, 100},
      {"size not known yet", Held({{0, 40}}), 0, 0},
      {"past 4 GiB", Held({{0, 4 * GiB + 5}, {5 * GiB, 6 * GiB}}), 6 * GiB, 4 * GiB + 5},
  };
  for (const auto& c : cases) EXPECT_EQ(FrontOf(c.done, c.size), c.front) << c.name;
}

TEST(FrontRulesTest, JobsGoInStepsAndBoundedParts) {
  const struct {
    const char* name;
    uint64_t front, hashed, size, target;
  } cases[] = {
      {"front not moved", 10 * MiB, 10 * MiB, 100 * MiB, 0},
      {"less than a step", 10 * MiB + kFrontStepBytes - 1, 10 * MiB, 100 * MiB, 0},
      {"a step", 10 * MiB + kFrontStepBytes, 10 * MiB, 100 * MiB, 10 * MiB + kFrontStepBytes},
      {"the end of a small file", 5, 0, 5, 5},
      {"the last bytes of the file", 100 * MiB, 99 * MiB, 100 * MiB, 100 * MiB},
      {"a long way behind: one part", 5 * GiB, 0, 6 * GiB, kFrontJobBytes},
      {"past 4 GiB", 4 * GiB + 9 * MiB, 4 * GiB, 6 * GiB, 4 * GiB + 9 * MiB},
  };
  for (const auto& c : cases) EXPECT_EQ(FrontJobTarget(c.front, c.hashed, c.size), c.target) << c.name;
  EXPECT_EQ(FinishJobTarget(0, 3 * MiB), 3 * MiB);
  EXPECT_EQ(FinishJobTarget(4 * GiB, 5 * GiB), 4 * GiB + kFrontJobBytes);
  EXPECT_EQ(FinishJobTarget(5 * GiB, 5 * GiB), 5 * GiB) << "all read: the job only ends it";
  EXPECT_EQ(FinishJobTarget(0, 0), 0u) << "an empty file";
}

// A job posted while downloading can read to the last byte and end after the check began: its
// digests carry no flush (the task failed "cannot flush" when it took them), so only the check's
// own job finishes the task.
TEST(FrontRulesTest, OnlyTheCheckJobFinishesTheCheck) {
  const struct {
    const char* name;
    bool checking, checkJob;
    uint64_t hashed;
    FrontJobEnd end;
  } cases[] = {
      {"the check's job at the end", true, true, 5 * MiB, FrontJobEnd::FinishCheck},
      {"a download job at the end after the check began", true, false, 5 * MiB, FrontJobEnd::Continue},
      {"the check's job short of the end", true, true, 4 * MiB, FrontJobEnd::Continue},
      {"a download job at the end while downloading", false, false, 5 * MiB, FrontJobEnd::Continue},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgeFrontJobEnd(c.checking, c.checkJob, c.hashed, 5 * MiB), c.end) << c.name;
}

// Whatever the hasher may have read must stay held; losing any of it (a start over, a failed
// sample, the torrent's check rewriting the map, a failed MD5) starts the digests over.
TEST(FrontRulesTest, DigestsLastOnlyWhileWhatTheyReadIsHeld) {
  const struct {
    const char* name;
    RangeSet done;
    uint64_t claimed;
    bool kept;
  } cases[] = {
      {"nothing read", Held({}), 0, true},
      {"more held than read", Held({{0, 100}}), 60, true},
      {"exactly what was read", Held({{0, 60}}), 60, true},
      {"all dropped", Held({}), 60, false},
      {"a piece in the middle dropped", Held({{0, 20}, {30, 100}}), 60, false},
      {"the start dropped", Held({{10, 100}}), 60, false},
      {"only beyond what was read dropped", Held({{0, 60}, {70, 100}}), 60, true},
      {"past 4 GiB", Held({{0, 4 * GiB}, {4 * GiB + 1, 5 * GiB}}), 4 * GiB + 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(FrontStillHeld(c.done, c.claimed), c.kept) << c.name;
}

TEST(FrontRulesTest, PaceWaitsUntilTheBytesAreDue) {
  const struct {
    uint64_t fed, elapsedMs, rate, waitMs;
  } cases[] = {
      {MiB, 0, 0, 0},                  // no pace
      {MiB, 0, MiB, 1000},             // a second's worth at once
      {MiB, 400, MiB, 600},
      {MiB, 1000, MiB, 0},             // on time
      {MiB, 5000, MiB, 0},             // behind: no wait
      {512 * 1024, 0, MiB, 500},
      {100, 0, 3, 33333},              // 100 bytes at 3 a second
      {6 * GiB, 0, 2 * GiB, 3000},     // large counts do not overflow
      {UINT64_MAX / 2, 0, UINT64_MAX / 4, 2000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PaceWaitMs(c.fed, c.elapsedMs, c.rate), c.waitMs) << c.fed << " at " << c.rate;
}
