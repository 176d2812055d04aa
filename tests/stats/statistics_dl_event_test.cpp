// Download-time accounting with a controlled clock and the real state file.
#include "stats/statistics_dl_event.h"

#include <gtest/gtest.h>

#include "config/downloader_config.h"
#include "config/number_text.h"
#include "state/state_file.h"
#include "stats/statistics_events.h"
#include "stats/statistics_mgr.h"
#include "test_server_client.h"
#include "tests/engine/test_paths.h"
#include "tests/stats/stats_test_setup.h"

namespace {

// The clock of these tests in milliseconds; it moves only when a test sets it.
uint32_t g_nTick = 0;
uint32_t FakeTick() { return g_nTick; }

// Fails with an empty text, which makes the mid field of the reported query empty.
bool NoMachineId(std::wstring* pOut) {
  pOut->clear();
  return false;
}

// Every test gets a scratch directory without a state file. Accounting objects read the stored
// total when they are built and write it back when they are destroyed, so the scopes inside the
// tests decide when the file changes.
class StatisticsDLEventTest : public testing::Test {
 protected:
  // The configuration record and the reporter belong to the whole process, so they are set up once
  // and not per test.
  static void SetUpTestSuite() {
    ASSERT_TRUE(norr_test::LoadStatisticsConfig(L"dlevent-config"));
  }
  void SetUp() override {
    norr_test::UseScratchTempDir(L"dlevent");
    DeleteFileW(GetStateFilePath().c_str());
  }
  void TearDown() override { DeleteFileW(GetStateFilePath().c_str()); }

  // The clock is set before the event is delivered, because the accounting reads the tick while it
  // handles the event.
  static void Step(CStatisticsDLEvent* pEvent, uint32_t nTick, int nEvent) {
    g_nTick = nTick;
    EXPECT_EQ(0, pEvent->OnTaskEvent(nEvent));
  }
};

// No state file exists here, so each accounting object starts from zero and leaves nothing for the
// next case.
TEST_F(StatisticsDLEventTest, Intervals) {
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, int>> steps;
    int64_t total;
  } cases[] = {
      {"start and stop", {{1000, kTaskEventStarted}, {61000, kTaskEventStopped}}, 60000},
      {"second start replaces",
       {{1000, kTaskEventStarted}, {6000, kTaskEventStarted}, {16000, kTaskEventStopped}},
       10000},
      {"stop without start", {{5000, kTaskEventStopped}}, 0},
      {"stop twice",
       {{0, kTaskEventStarted}, {100, kTaskEventStopped}, {900, kTaskEventStopped}},
       100},
      {"other codes ignored", {{10, kTaskEventStarted}, {20, 7}, {30, kTaskEventStopped}}, 20},
      {"tick wraps", {{0xFFFFF000u, kTaskEventStarted}, {0x1000u, kTaskEventStopped}}, 0x2000},
      {"two intervals",
       {{100, kTaskEventStarted},
        {200, kTaskEventStopped},
        {1000, kTaskEventStarted},
        {1500, kTaskEventStopped}},
       600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CStatisticsDLEvent accounting(&FakeTick);
    // Elapsed time is an unsigned 32-bit difference, so a wrap of the tick does no harm: 0x1000 -
    // 0xFFFFF000 gives 0x2000. A repeated start moves the beginning, so starts at 1000 and 6000
    // with a stop at 16000 count 10000.
    for (const auto& step : c.steps) Step(&accounting, step.first, step.second);
    EXPECT_EQ(c.total, accounting.GetTotal());
  }
}

TEST_F(StatisticsDLEventTest, StoredTotalCarriedThroughDownloadSuccessAndWrittenAtExit) {
  ResetStateFile();
  ASSERT_TRUE(WriteStateValue(L"DownloadTotalTime", L"90000"));
  {
    // The inner scope ends this object before the file is read again below, since the total is
    // written on destruction.
    CStatisticsDLEvent accounting(&FakeTick);
    EXPECT_EQ(90000, accounting.GetTotal());
    Step(&accounting, 5000, kTaskEventStarted);
    Step(&accounting, 35000, kTaskEventStopped);
    // The stored 90000 plus the interval of 35000 - 5000 = 30000.
    EXPECT_EQ(120000, accounting.GetTotal());

    // This interval is deliberately left open across the success report.
    Step(&accounting, 36000, kTaskEventStarted);

    norr_test::ResetServer();
    SetDownloadTimeSource(&accounting);
    SetMachineIdSource(&NoMachineId);
    // The 120000 ms become 2 minutes in both from and dltime, and 1024 bytes become a dlsize of 1.
    ReportDownloadSuccess(100, 1024);
    // The total has been read and cleared by the time the report call returns, so the source can
    // be detached before the request arrives. It has to be detached before the local accounting
    // object goes out of scope.
    SetDownloadTimeSource(nullptr);
    SetMachineIdSource(nullptr);
    EXPECT_EQ(0, accounting.GetTotal());
    ASSERT_EQ(1, norr_test::WaitForRequests(L"/_ok/tongji.php", 1));
    EXPECT_EQ(
        "action=dlsuccess&name={6F1C2A3B-0D4E-4F50-8A61-72B3C4D5E6F7}&from=2&mid="
        "&ver=1.2.0.1027&dlsizepct=100&dlsize=1&dltime=2&",
        norr_test::RecordedRequests().at(0).query);
    // The interval open at dlsuccess is dropped by the clear, not counted later.
    Step(&accounting, 40000, kTaskEventStopped);
    EXPECT_EQ(0, accounting.GetTotal());
  }
  // The zero replaces the stored 90000, so time already reported is not counted again by the next
  // run.
  EXPECT_EQ(L"0", ReadStateValue(L"DownloadTotalTime"));
}

TEST_F(StatisticsDLEventTest, TotalSurvivesARestart) {
  ResetStateFile();
  {
    // The first object must be gone before the second is built: its destructor stores 45100 - 100
    // = 45000, which the second constructor loads.
    CStatisticsDLEvent first(&FakeTick);
    Step(&first, 100, kTaskEventStarted);
    Step(&first, 45100, kTaskEventStopped);
  }
  EXPECT_EQ(L"45000", ReadStateValue(L"DownloadTotalTime"));
  CStatisticsDLEvent second(&FakeTick);
  EXPECT_EQ(45000, second.GetTotal());
}

// Even with a finished interval of 1000 ms, destruction does not create the file.
TEST_F(StatisticsDLEventTest, NoStateFileNothingReadOrWritten) {
  {
    CStatisticsDLEvent accounting(&FakeTick);
    EXPECT_EQ(0, accounting.GetTotal());
    Step(&accounting, 0, kTaskEventStarted);
    Step(&accounting, 1000, kTaskEventStopped);
  }
  EXPECT_FALSE(StateFileExists());
}

TEST_F(StatisticsDLEventTest, UnparsableStoredTotalCountsAsZero) {
  // The cases are no number, an empty value, a negative number and one too large for 64 bits. None
  // of them may be clamped or read in part.
  for (const wchar_t* stored : {L"abc", L"", L"-5", L"99999999999999999999999"}) {
    ResetStateFile();
    WriteStateValue(L"DownloadTotalTime", stored);
    CStatisticsDLEvent accounting(&FakeTick);
    EXPECT_EQ(0, accounting.GetTotal()) << stored;
  }
}

#ifdef NORR_ACCOUNTING_CHILD
// The accounting as the program wires it: a process built with the program's start-up list
// runs a task for a moment and ends normally. The start and stop reach the accounting through
// the engine host, and at exit the total is written before the host unloads the engine.
TEST_F(StatisticsDLEventTest, ProgramWiringAddsTheRunTimeAndWritesItAtExit) {
  ResetStateFile();
  ASSERT_TRUE(WriteStateValue(L"DownloadTotalTime", L"1000"));
  // The path is taken before the child runs, to check afterwards that the file is gone.
  const std::wstring engineFile = GetDownloaderConfig().GetEngineLibraryPath();
  // The argument is the time in milliseconds that the child lets the task run.
  ASSERT_EQ(0, RunProcess(BuildTreePath(NORR_ACCOUNTING_CHILD), L"400"));
  uint64_t total = 0;
  ASSERT_TRUE(norr::ParseGameSizeText(ReadStateValue(L"DownloadTotalTime").c_str(), &total));
  // The lower bound allows 50 ms less than the 400 ms asked for, as sleep and tick are coarse. The
  // upper bound is wide so that a slow machine does not fail the test.
  EXPECT_GE(total, 1000u + 350u) << "the stored total plus the time the task ran";
  EXPECT_LT(total, 1000u + 60000u);
  EXPECT_FALSE(FileExists(engineFile)) << "the host still unloaded the engine and deleted it";
}
#endif

}  // namespace
