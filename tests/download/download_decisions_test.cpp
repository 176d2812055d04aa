// The download window's decisions over plain values: display texts, poll counters, the
// resume decision over a table of files, and the installer check.
#include "download/download_decisions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// The unit is picked by whole-number division before the value is rounded to two decimals. So
// 1048575 bytes, one short of a megabyte, stays in KB, and its 1023.999 prints as 1024.00KB rather
// than 1.00MB.
TEST(DisplayTest, FormatSizeSwitchesUnitByIntegerDivision) {
  const struct {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0.00B"},
      {1023, L"1023.00B"},
      {1024, L"1.00KB"},
      {1536, L"1.50KB"},
      {1048575, L"1024.00KB"},
      {1048576, L"1.00MB"},
      {1073741823, L"1024.00MB"},
      {1073741824, L"1.00GB"},
      {5ull * 1073741824, L"5.00GB"},
      {4294967296ull * 3, L"12.00GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FormatSize(c.bytes)) << c.bytes;
  EXPECT_EQ(L"1.00KB/5.00GB", FormatSizePair(1024, 5ull * 1073741824));
}

// Speeds stay in KB/s however large, so 10485760 shows as 10240.0KB/s. The 51 and 52 rows sit on
// either side of the rounding edge: 51/1024 is 0.0498 and prints 0.0, while 52/1024 is 0.0508 and
// prints 0.1.
TEST(DisplayTest, SpeedLabelInKilobytesWithOneDecimal) {
  const struct {
    uint64_t speed;
    const wchar_t* text;
  } cases[] = {
      {0, L"速度：0.0KB/s"}, {1536, L"速度：1.5KB/s"}, {51, L"速度：0.0KB/s"},
      {52, L"速度：0.1KB/s"}, {10485760, L"速度：10240.0KB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FormatSpeed(c.speed)) << c.speed;
  // The fixed reset text must stay identical to what FormatSpeed gives for 0, or the label would
  // change form between a reset and an idle tick.
  EXPECT_STREQ(L"速度：0.0KB/s", kSpeedResetText);
}

TEST(DisplayTest, PercentageTruncatesAndSurvivesZeroTotal) {
  EXPECT_EQ(0, ComputePercent(0, 0));
  // A zero total yields 0 whatever was done, so the division is never reached with a zero divisor.
  EXPECT_EQ(0, ComputePercent(12345, 0));
  EXPECT_EQ(33, ComputePercent(1, 3));
  // 99.9 percent is cut to 99, so a nearly finished task does not show 100.
  EXPECT_EQ(99, ComputePercent(999, 1000));
  EXPECT_EQ(100, ComputePercent(1000, 1000));
  // This is 8 GiB out of 16 GiB. Both numbers are multiples of 2^32, so narrowing either one to 32
  // bits would leave 0 and lose the expected 50.
  EXPECT_EQ(50, ComputePercent(2147483648ull * 4, 2147483648ull * 8));  // 16 GiB of 8
  // The first argument wins when it is nonzero; 0 means unknown and hands over to the second.
  EXPECT_EQ(1000, EffectiveTotal(0, 1000));
  EXPECT_EQ(7, EffectiveTotal(7, 1000));
}

// The sizes shown and the bar position come from different sums. Ticking the box adds the Harbel
// share to the done and total figures, while the position keeps following the game task.
TEST(DisplayTest, RefreshProgressAddsTheHarbelShareOnlyWithTheBoxTicked) {
  HarbelShareInputs none;
  ProgressView plain = ComputeRefreshProgress(500, 1000, 1000, none);
  EXPECT_TRUE(plain.showSizes);
  EXPECT_EQ(500u, plain.done);
  EXPECT_EQ(1000u, plain.total);
  EXPECT_EQ(50, plain.position);

  // The Harbel task reports no size: the recorded size (or its default) stands in.
  HarbelShareInputs ticked{true, 0, 0, 10485760};
  // The total becomes 1000 + 10485760, yet the position stays 50. Computed from the combined sums,
  // 500 of 10486760 would truncate to 0.
  ProgressView combined = ComputeRefreshProgress(500, 1000, 1000, ticked);
  EXPECT_EQ(1000u + 10485760u, combined.total);
  EXPECT_EQ(500u, combined.done);
  EXPECT_EQ(50, combined.position);  // the game task's own percentage

  // A size reported by the task takes precedence over the recorded 10485760. The value 6000000000
  // is above the 32-bit limit of 4294967295, so any narrowing on the way would show here.
  HarbelShareInputs reporting{true, 6000000000ull, 300, 10485760};
  EXPECT_EQ(6000000000ull, HarbelShareTotal(reporting));  // full 64 bits
  EXPECT_EQ(300u, HarbelShareDone(reporting));
  // With the box unticked the share is 0 even though the other inputs are set.
  EXPECT_EQ(0u, HarbelShareTotal(HarbelShareInputs{false, 5, 5, 5}));

  // Nothing known: position 0, the size text left alone.
  ProgressView empty = ComputeRefreshProgress(0, 0, 0, none);
  EXPECT_FALSE(empty.showSizes);
  EXPECT_EQ(0, empty.position);
}

// The rows amount to ticked and running and not (installed and ready). An installed hall that is
// not ready, or a ready flag without an installation, still leaves Harbel watched while its task
// runs.
TEST(PollTest, WatchedTaskIsHarbelOnlyWhileItRunsWithoutAUsableGameHall) {
  const struct {
    bool ticked, installed, ready, running, harbel;
  } cases[] = {
      {false, false, false, true, false}, {false, true, true, true, false},
      {true, false, false, true, true},   {true, true, false, true, true},
      {true, false, true, true, true},    {true, true, true, true, false},
      // Only the game task runs (stall restart, network back, Continue): it is watched.
      {true, false, false, false, false}, {true, true, false, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.harbel, IsHarbelTaskWatched(c.ticked, c.installed, c.ready, c.running))
        << c.ticked << c.installed << c.ready << c.running;
}

TEST(PollTest, NinetyOneSilentTicksMakeAStallAndTheFourthStallGivesUp) {
  PollCounters counters;
  for (int stall = 1; stall <= 4; ++stall) {
    for (uint32_t i = 0; i < kStallTicks; ++i)
      ASSERT_EQ(SpeedAction::kNone, OnPollSpeed(&counters, 0, true)) << stall << " " << i;
    const SpeedAction expected = stall < 4 ? SpeedAction::kRestartGame : SpeedAction::kGiveUp;
    EXPECT_EQ(expected, OnPollSpeed(&counters, 0, true)) << stall;
  }
  EXPECT_EQ(0u, counters.nStallRestarts);
  EXPECT_EQ(0u, counters.nSilentTenths);
}

TEST(PollTest, SpeedResetsBothCountersAndOfflineCountsNothing) {
  PollCounters counters;
  for (int i = 0; i < 91; ++i) OnPollSpeed(&counters, 0, true);
  EXPECT_EQ(1u, counters.nStallRestarts);
  for (int i = 0; i < 50; ++i) OnPollSpeed(&counters, 0, true);
  EXPECT_EQ(SpeedAction::kNetworkDown, OnPollSpeed(&counters, 0, false));
  EXPECT_EQ(50u * kTickTenths, counters.nSilentTenths);
  EXPECT_EQ(SpeedAction::kNone, OnPollSpeed(&counters, 1, false));
  EXPECT_EQ(0u, counters.nSilentTenths);
  EXPECT_EQ(0u, counters.nStallRestarts);
}

TEST(PollTest, ACheckingTaskIsBusyNotSilent) {
  // Far longer than the stall period, and offline meanwhile: the check of a file of many
  // gigabytes on a slow disk must end in its own time, not be restarted from byte 0.
  PollCounters counters;
  for (int i = 0; i < 50; ++i) OnPollSpeed(&counters, 0, true);
  for (uint32_t i = 0; i < 10 * kStallTicks; ++i)
    ASSERT_EQ(SpeedAction::kNone, OnPollSpeed(&counters, 0, i % 2 == 0, true)) << i;
  EXPECT_EQ(0u, counters.nSilentTenths);
  EXPECT_EQ(0u, counters.nStallRestarts);
  // Silence after the check counts from zero.
  for (uint32_t i = 0; i < kStallTicks; ++i) ASSERT_EQ(SpeedAction::kNone, OnPollSpeed(&counters, 0, true));
  EXPECT_EQ(SpeedAction::kRestartGame, OnPollSpeed(&counters, 0, true));
}

TEST(PollTest, TheFastPollStallsAfterTheSameTimeAsTheStandardOne) {
  // The game hall installer's poll ticks ten times a second: its silence is counted in time,
  // not in ticks, so 91 of its ticks (9.1 s, less than the engine's own 20 s) are no stall.
  PollCounters counters;
  for (uint32_t i = 0; i < kStallTicks * kTickTenths; ++i)
    ASSERT_EQ(SpeedAction::kNone, OnPollSpeed(&counters, 0, true, false, 1)) << i;
  EXPECT_EQ(SpeedAction::kRestartGame, OnPollSpeed(&counters, 0, true, false, 1));
  // Mixed periods add up their time.
  for (uint32_t i = 0; i < kStallTicks / 2; ++i) OnPollSpeed(&counters, 0, true);
  for (uint32_t i = 0; i < kStallTicks / 2 * kTickTenths; ++i)
    ASSERT_EQ(SpeedAction::kNone, OnPollSpeed(&counters, 0, true, false, 1)) << i;
  EXPECT_EQ(SpeedAction::kRestartGame, OnPollSpeed(&counters, 0, true, false, 1));
}

TEST(PollTest, HarbelSizeIsSavedOnlyWhenItsTaskKnowsADifferentOne) {
  const struct {
    uint64_t taskTotal, lastSaved;
    bool save;
  } cases[] = {
      {0, 0, false},              // unknown yet: the game's size is no Harbel size
      {0, 1048576, false},
      {1048576, 0, true},         // first known
      {1048576, 1048576, false},  // unchanged: no write ten times a second
      {2097152, 1048576, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.save, ShouldSaveHarbelSize(c.taskTotal, c.lastSaved)) << c.taskTotal << " " << c.lastSaved;
}

TEST(PollTest, TheNetworkWaitResumesOrEndsAfterItsTicks) {
  int32_t ticks = 0;
  for (int32_t i = 1; i < kNetworkWaitTicks; ++i)
    ASSERT_EQ(NetworkWaitAction::kWait, OnNetworkWaitTick(&ticks, false)) << i;
  EXPECT_EQ(NetworkWaitAction::kGiveUp, OnNetworkWaitTick(&ticks, false));
  EXPECT_EQ(0, ticks);
  // Back online at any tick resumes and starts the next wait from zero.
  for (int i = 0; i < 10; ++i) OnNetworkWaitTick(&ticks, false);
  EXPECT_EQ(NetworkWaitAction::kResume, OnNetworkWaitTick(&ticks, true));
  EXPECT_EQ(0, ticks);
}

TEST(PollTest, ContinueWithoutAPartialFileAsksOnlyWhenFetchedBytesAreLost) {
  const struct {
    bool target, task;
    uint64_t downloaded;
    ContinueAction action;
  } cases[] = {
      // A pause that lost the race with the final rename: the complete file is checked.
      {true, true, 3145728, ContinueAction::kCheckFile},
      {true, false, 0, ContinueAction::kCheckFile},
      // A failure before the first byte (the engine removed its empty partial file).
      {false, true, 0, ContinueAction::kStartAnew},
      {false, false, 0, ContinueAction::kStartAnew},
      // Fetched bytes that are gone: damaged.
      {false, true, 1, ContinueAction::kAskDamaged},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.action, DecideContinueWithoutPartial(c.target, c.task, c.downloaded))
        << c.target << c.task << c.downloaded;
}

TEST(PollTest, CheckingTextClampsItsPercentage) {
  EXPECT_EQ(L"正在校验文件 0%", FormatCheckingText(-3));
  EXPECT_EQ(L"正在校验文件 42%", FormatCheckingText(42));
  EXPECT_EQ(L"正在校验文件 100%", FormatCheckingText(250));
}

// TakeRetry flips the flag on each call: 0 becomes 1 and grants a retry, 1 becomes 0 and refuses
// it. The success test is never given the flag, so after a successful retry the flag is still 1
// and the next failure is refused.
TEST(PollTest, RetryAlternatesAndASuccessDoesNotResetIt) {
  int32_t flag = 0;
  EXPECT_TRUE(TakeRetry(&flag));
  EXPECT_FALSE(TakeRetry(&flag));
  EXPECT_TRUE(TakeRetry(&flag));
  EXPECT_EQ(1, flag);

  EXPECT_TRUE(GameTaskSucceeded(0));
  EXPECT_TRUE(GameTaskSucceeded(1));
  EXPECT_FALSE(GameTaskSucceeded(5));
  // The mapping crosses over: result 5 gives event kind 6 and result 6 gives kind 5. A result that
  // is neither, such as 2, gives -1.
  EXPECT_EQ(6, FailureEventKind(5));
  EXPECT_EQ(5, FailureEventKind(6));
  EXPECT_EQ(-1, FailureEventKind(2));
}

// The counter is left at 1 when a wait ends, not at 0. The first wait starts from 0 and takes 32
// ticks; the second starts from that leftover 1 and takes 31.
TEST(PollTest, FileWaitEndsOnItsThirtySecondThenThirtyFirstTick) {
  int32_t ticks = 0;
  for (int wait = 0; wait < 2; ++wait) {
    int n = 0;
    for (;;) {
      ++n;
      if (OnFileWaitTick(&ticks, false).stopTimer) break;
      // Bounds the loop, so a timer that never stops fails the test instead of hanging it.
      ASSERT_LT(n, 100);
    }
    EXPECT_EQ(wait == 0 ? 32 : 31, n);
    EXPECT_EQ(1, ticks);
  }
  // A file that has appeared ends the wait on the very next tick, whatever the count, and marks it
  // complete.
  FileWaitTick found = OnFileWaitTick(&ticks, true);
  EXPECT_TRUE(found.stopTimer);
  EXPECT_TRUE(found.complete);
}

// ---- Resume decision over a table of files ----------------------------------------------

struct FakeFiles {
  // A path listed here exists as a file, even with size 0. A path missing from md5s gives an empty
  // digest, which stands for a file that cannot be read.
  std::map<std::wstring, uint64_t> sizes;
  std::map<std::wstring, std::string> md5s;
  std::set<std::wstring> deleted;
  std::set<std::wstring> dirs;

  // The callbacks capture this, so the FakeFiles object must outlive the probe and must not be
  // moved while the probe is in use. The SHA-256 callback is not set here; a test that publishes
  // such a digest has to assign it.
  ResumeProbe Probe() {
    ResumeProbe probe;
    probe.dirExists = [this](const std::wstring& p) { return dirs.count(p) != 0; };
    probe.exists = [this](const std::wstring& p) { return sizes.count(p) != 0 || dirs.count(p) != 0; };
    // The count check comes first because operator[] would insert a missing path, and that path
    // would then count as existing.
    probe.fileSize = [this](const std::wstring& p) { return sizes.count(p) ? sizes[p] : 0; };
    probe.fileMd5 = [this](const std::wstring& p) { return md5s.count(p) ? md5s[p] : std::string(); };
    // Records the path for the test's assertions and also removes the file, so a later exists call
    // in the same decision sees it gone.
    probe.deleteFile = [this](const std::wstring& p) {
      deleted.insert(p);
      sizes.erase(p);
      return true;
    };
    return probe;
  }
};

// The trailing backslash matters, because kTarget is built by plain concatenation. kDir must also
// stay defined above kTarget, since these constants are initialised in order.
const std::wstring kDir = L"D:\\Games\\";
const std::wstring kTarget = kDir + L"setup.exe";
const std::string kMd5 = "0123456789abcdef0123456789abcdef";

// With the check on, a target of the expected size is judged by digest: a match is Complete, a
// mismatch deletes it and gives Fresh even beside a .P2P file, and an unreadable one is kept. A
// target of the wrong size is left alone and the partial files decide. A safeCheck of 0 or empty
// accepts the target without comparing size or digest, as the 3-byte rows show.
TEST(ResumeTest, DecisionOverTheFileTable) {
  const struct {
    const char* name;
    std::vector<std::pair<std::wstring, uint64_t>> files;  // the directory itself included
    std::wstring safeCheck;
    std::string fileMd5;
    bool hallInstalled;
    ResumeState state;
    // True for Partial and Complete, and also for Fresh when a mismatching target was deleted; the
    // other Fresh rows leave it false.
    bool setDir;
    bool deletesTarget;
  } cases[] = {
      {"no directory", {}, L"1", "", false, Fresh, false, false},
      {"empty directory", {{kDir, 0}}, L"1", "", false, Fresh, false, false},
      {"engine partial", {{kDir, 0}, {kTarget + L".P2P", 5}}, L"1", "", false, Partial, true, false},
      {"hall .td pair", {{kDir, 0}, {kTarget + L".td", 1}, {kTarget + L".td.cfg", 1}}, L"1", "",
       true, Partial, true, false},
      {"hall .exe.td pair", {{kDir, 0}, {kTarget + L".exe.td", 1}, {kTarget + L".exe.td.cfg", 1}},
       L"1", "", true, Partial, true, false},
      {"hall pair without hall", {{kDir, 0}, {kTarget + L".td", 1}, {kTarget + L".td.cfg", 1}},
       L"1", "", false, Fresh, false, false},
      {"half a hall pair", {{kDir, 0}, {kTarget + L".td", 1}}, L"1", "", true, Fresh, false, false},
      {"verified complete", {{kDir, 0}, {kTarget, 1000}}, L"1", kMd5, false, Complete, true, false},
      {"right size wrong md5", {{kDir, 0}, {kTarget, 1000}, {kTarget + L".P2P", 5}}, L"1",
       "ffffffffffffffffffffffffffffffff", false, Fresh, true, true},
      {"wrong size falls to partial", {{kDir, 0}, {kTarget, 999}, {kTarget + L".P2P", 5}}, L"1",
       kMd5, false, Partial, true, false},
      {"wrong size no partial", {{kDir, 0}, {kTarget, 999}}, L"1", kMd5, false, Fresh, false, false},
      {"empty target", {{kDir, 0}, {kTarget, 0}}, L"1", kMd5, false, Fresh, false, false},
      {"safecheck 0 trusts the file", {{kDir, 0}, {kTarget, 3}}, L"0", "", false, Complete, true,
       false},
      {"safecheck empty trusts the file", {{kDir, 0}, {kTarget, 3}}, L"", "", false, Complete,
       true, false},
      {"unreadable file is kept", {{kDir, 0}, {kTarget, 1000}}, L"1", "", false, Fresh, false,
       false},
  };
  for (const auto& c : cases) {
    FakeFiles files;
    for (const auto& f : c.files) {
      // The directory entry goes into dirs and its size is ignored; putting it into sizes would
      // make the path look like a file.
      if (f.first == kDir) files.dirs.insert(f.first);
      else files.sizes[f.first] = f.second;
    }
    if (!c.fileMd5.empty()) files.md5s[kTarget] = c.fileMd5;
    ResumeInputs in;
    in.storedDir = kDir;
    in.fileName = L"setup.exe";
    in.safeCheck = c.safeCheck;
    in.expectedSize = 1000;
    in.gameMd5 = kMd5;
    in.hallInstalled = c.hallInstalled;
    ResumeDecision d = DecideResumeState(in, files.Probe());
    EXPECT_EQ(c.state, d.state) << c.name;
    EXPECT_EQ(c.setDir, d.setDir) << c.name;
    EXPECT_EQ(c.deletesTarget, files.deleted.count(kTarget) == 1) << c.name;
  }
}

TEST(ResumeTest, OnlyAFileThatMustBeReadGoesToTheCheckingThread) {
  const struct {
    const char* name;
    std::vector<std::pair<std::wstring, uint64_t>> files;
    std::wstring safeCheck;
    std::string gameMd5;
    std::string gameSha256;
    bool needed;
  } cases[] = {
      {"complete size with md5", {{kDir, 0}, {kTarget, 1000}}, L"1", kMd5, "", true},
      {"complete size with sha256 only", {{kDir, 0}, {kTarget, 1000}}, L"1", "", "ab", true},
      {"no digest published", {{kDir, 0}, {kTarget, 1000}}, L"1", "", "", false},
      {"safecheck off", {{kDir, 0}, {kTarget, 1000}}, L"0", kMd5, "", false},
      {"safecheck off, sha256 published", {{kDir, 0}, {kTarget, 1000}}, L"0", kMd5, "ab", true},
      {"safecheck empty, sha256 published", {{kDir, 0}, {kTarget, 1000}}, L"", "", "ab", true},
      {"other size", {{kDir, 0}, {kTarget, 999}}, L"1", kMd5, "", false},
      {"empty file", {{kDir, 0}, {kTarget, 0}}, L"1", kMd5, "", false},
      {"no file", {{kDir, 0}, {kTarget + L".P2P", 5}}, L"1", kMd5, "", false},
      {"no directory", {}, L"1", kMd5, "", false},
  };
  for (const auto& c : cases) {
    FakeFiles files;
    for (const auto& f : c.files) {
      if (f.first == kDir) files.dirs.insert(f.first);
      else files.sizes[f.first] = f.second;
    }
    ResumeInputs in;
    in.storedDir = kDir;
    in.fileName = L"setup.exe";
    in.safeCheck = c.safeCheck;
    in.expectedSize = 1000;
    in.gameMd5 = c.gameMd5;
    in.gameSha256 = c.gameSha256;
    EXPECT_EQ(c.needed, ResumeNeedsFileDigests(in, files.Probe())) << c.name;
    EXPECT_TRUE(files.deleted.empty()) << c.name;
  }
}

// Size is compared first and the digest is computed on demand, so a file of 999 bytes is refused
// without reading it. With no published digest the matching size is enough, but an empty file
// still fails on size.
TEST(InstallerCheckTest, OneRuleForSizeAndDigest) {
  const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF";
  const struct {
    const char* name;
    uint64_t size;
    std::string gameMd5;
    std::string fileMd5;
    InstallerVerdict verdict;
    bool hashed;
  } cases[] = {
      {"right size and digest", 1000, kMd5, kMd5, InstallerVerdict::kGood, true},
      {"digest in capitals", 1000, kUpper, kMd5, InstallerVerdict::kGood, true},
      {"wrong digest", 1000, kMd5, std::string(32, 'f'), InstallerVerdict::kWrong, true},
      {"unreadable", 1000, kMd5, "", InstallerVerdict::kUnreadable, true},
      {"no published digest: size decides", 1000, "", "", InstallerVerdict::kGood, false},
      {"wrong size is never hashed", 999, kMd5, kMd5, InstallerVerdict::kWrong, false},
      {"empty file", 0, "", "", InstallerVerdict::kWrong, false},
  };
  for (const auto& c : cases) {
    bool hashed = false;
    // The digest is passed as a callback, so the hashed flag shows whether the file would have
    // been read at all.
    const InstallerVerdict verdict = JudgeInstaller(c.size, 1000, c.gameMd5, [&] {
      hashed = true;
      return c.fileMd5;
    });
    EXPECT_EQ(c.verdict, verdict) << c.name;
    EXPECT_EQ(c.hashed, hashed) << c.name;
  }
}

// MD5 is compared before SHA-256, and a mismatch ends the check there. A digest that is not
// published is skipped and its callback is not run: the last row is good although the file's
// SHA-256 would differ.
TEST(InstallerCheckTest, PublishedSha256MustMatchAsWell) {
  // Half letters and half digits, so the capitals row really differs from this text in case.
  const std::string kSha = std::string(32, 'a') + std::string(32, '5');
  const std::string kOtherSha = std::string(64, 'b');
  const struct {
    const char* name;
    std::string gameMd5;
    std::string fileMd5;
    std::string gameSha256;
    std::string fileSha256;
    InstallerVerdict verdict;
    bool sha256Hashed;
  } cases[] = {
      {"both match", kMd5, kMd5, kSha, kSha, InstallerVerdict::kGood, true},
      {"md5 matches, sha256 does not", kMd5, kMd5, kSha, kOtherSha, InstallerVerdict::kWrong, true},
      {"wrong md5: the whole file is never read", kMd5, std::string(32, 'f'), kSha, kSha,
       InstallerVerdict::kWrong, false},
      {"sha256 unreadable", kMd5, kMd5, kSha, "", InstallerVerdict::kUnreadable, true},
      {"sha256 alone decides", "", "", kSha, kSha, InstallerVerdict::kGood, true},
      {"sha256 alone refuses", "", "", kSha, kOtherSha, InstallerVerdict::kWrong, true},
      {"sha256 published in capitals", kMd5, kMd5, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
       "55555555555555555555555555555555", kSha, InstallerVerdict::kGood, true},
      {"old document without sha256", kMd5, kMd5, "", kOtherSha, InstallerVerdict::kGood, false},
  };
  for (const auto& c : cases) {
    bool sha256Hashed = false;
    // Both sizes are 1000, which leaves the verdict to the digests alone.
    const InstallerVerdict verdict = JudgeInstaller(
        1000, 1000, c.gameMd5, [&] { return c.fileMd5; }, c.gameSha256, [&] {
          sha256Hashed = true;
          return c.fileSha256;
        });
    EXPECT_EQ(c.verdict, verdict) << c.name;
    EXPECT_EQ(c.sha256Hashed, sha256Hashed) << c.name;
  }
}

// Size and MD5 both match here, so the SHA-256 mismatch alone causes the deletion and the Fresh
// state.
TEST(ResumeTest, CompleteFileWithTheWrongSha256GoesLikeAWrongMd5) {
  FakeFiles files;
  files.dirs = {kDir};
  files.sizes = {{kTarget, 1000}};
  files.md5s[kTarget] = kMd5;
  ResumeInputs in{kDir, L"setup.exe", L"1", 1000, kMd5, false, std::string(64, 'a')};
  ResumeProbe probe = files.Probe();
  probe.fileSha256 = [](const std::wstring&) { return std::string(64, 'b'); };
  const ResumeDecision decision = DecideResumeState(in, probe);
  EXPECT_EQ(Fresh, decision.state);
  EXPECT_EQ(1u, files.deleted.count(kTarget));
}

TEST(InstallerCheckTest, Sha256IsComparedWhateverSafecheckSays) {
  const struct {
    const wchar_t* safeCheck;
    bool bAtStart;
    bool bHasSha256;
    bool bJudge;
    bool bMd5;
  } cases[] = {
      {L"1", false, false, true, true},   {L"1", true, false, true, true},
      {L"0", false, false, false, false}, {L"0", true, false, false, false},
      {L"", false, false, false, false},  {L"", true, false, true, true},
      {L"0", false, true, true, false},   {L"0", true, true, true, false},
      {L"", false, true, true, false},    {L"1", false, true, true, true},
  };
  for (const auto& c : cases) {
    const InstallerChecks checks = ChooseInstallerChecks(c.safeCheck, c.bAtStart, c.bHasSha256);
    EXPECT_EQ(c.bJudge, checks.bJudge) << c.safeCheck << c.bAtStart << c.bHasSha256;
    EXPECT_EQ(c.bMd5, checks.bMd5) << c.safeCheck << c.bAtStart << c.bHasSha256;
  }
}

TEST(ResumeTest, WithSafecheckOffAPublishedSha256StillDecides) {
  for (const char* fileSha : {"aa", "bb"}) {
    FakeFiles files;
    files.dirs = {kDir};
    files.sizes = {{kTarget, 1000}};
    files.md5s[kTarget] = "ffffffffffffffffffffffffffffffff";  // not compared without safecheck
    ResumeInputs in{kDir, L"setup.exe", L"0", 1000, kMd5, false, "AA"};
    ResumeProbe probe = files.Probe();
    probe.fileSha256 = [fileSha](const std::wstring&) { return std::string(fileSha); };
    const bool bMatch = std::string(fileSha) == "aa";
    EXPECT_EQ(bMatch ? Complete : Fresh, DecideResumeState(in, probe).state) << fileSha;
    EXPECT_EQ(bMatch ? 0u : 1u, files.deleted.count(kTarget)) << fileSha;
  }
}

TEST(ResumeTest, Md5CaseAndMissingGameMd5NeverDeleteAGoodFile) {
  FakeFiles files;
  files.dirs = {kDir};
  files.sizes = {{kTarget, 1000}};
  files.md5s[kTarget] = kMd5;
  ResumeInputs in{kDir, L"setup.exe", L"1", 1000, "0123456789ABCDEF0123456789ABCDEF", false};
  EXPECT_EQ(Complete, DecideResumeState(in, files.Probe()).state);
  // Without a published MD5 the matching size of 1000 is enough for Complete, and nothing is
  // deleted.
  in.gameMd5.clear();
  EXPECT_EQ(Complete, DecideResumeState(in, files.Probe()).state);
  EXPECT_TRUE(files.deleted.empty());

  // A stored "directory" that is a file is no directory.
  FakeFiles notDir;
  // Joining the two strings gives D:\Gamessetup.exe, which is listed as an existing file, and
  // safeCheck 0 would accept it. The Fresh result therefore rests on the directory test, not on a
  // missing target.
  notDir.sizes = {{L"D:\\Games", 5}, {L"D:\\Gamessetup.exe", 1000}};
  ResumeInputs fileAsDir{L"D:\\Games", L"setup.exe", L"0", 1000, "", false};
  EXPECT_EQ(Fresh, DecideResumeState(fileAsDir, notDir.Probe()).state);
}

}  // namespace
