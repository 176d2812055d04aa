// CStatisticsMgr sending to the loopback server for real.
#include "stats/statistics_mgr.h"

#include <gtest/gtest.h>

#include "test_server_client.h"

namespace {

using norr_test::RequestCount;
using norr_test::ServerUrl;
using norr_test::WaitForRequests;

// Incremented on the reporter's worker thread and polled by the test thread, hence volatile and
// the interlocked increment.
volatile LONG g_nConnectedQueries = 0;
// Returns TRUE and sets only the flag word, so the report is dropped because of the flags and not
// because of the return value.
BOOL WINAPI CountedOffline(LPDWORD pdwFlags, DWORD) {
  InterlockedIncrement(&g_nConnectedQueries);
  *pdwFlags = 0x20;
  return TRUE;
}

// Each test builds its own reporter, so no queue is shared between tests; only the server's record
// and the connection query are, and these are reset.
class StatisticsMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    norr_test::ResetServer();
  }
  void TearDown() override { norr::SetConnectedStateQuery(nullptr); }
};

TEST_F(StatisticsMgrTest, QueuedBeforeStartIsSentAfterIt) {
  CStatisticsMgr reporter;
  reporter.QueueReport(ServerUrl(L"/_ok/early?n=1"));
  {
    // A started reporter's report arrives in the time a worker of this one would need.
    CStatisticsMgr started;
    started.StartReporter();
    started.QueueReport(ServerUrl(L"/_ok/started"));
    EXPECT_EQ(1, WaitForRequests(L"/_ok/started", 1));
  }
  EXPECT_EQ(0, RequestCount(L"/_ok/early"));
  reporter.StartReporter();
  reporter.StartReporter();  // a second start changes nothing
  reporter.QueueReport(ServerUrl(L"/_ok/behind"));
  EXPECT_EQ(1, WaitForRequests(L"/_ok/behind", 1));
  // Attempted exactly once, and before the report queued behind it.
  const std::vector<norr_test::RecordedRequest> requests = norr_test::RecordedRequests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("/_ok/early", requests[1].path);
}

TEST_F(StatisticsMgrTest, BurstLeavesInOrderAtLeast10MsApart) {
  CStatisticsMgr reporter;
  reporter.StartReporter();
  for (int i = 1; i <= 5; ++i)
    reporter.QueueReport(ServerUrl(L"/_ok/burst?n=" + std::to_wstring(i)));
  ASSERT_EQ(5, WaitForRequests(L"/_ok/burst", 5));
  std::vector<norr_test::RecordedRequest> requests = norr_test::RecordedRequests();
  ASSERT_EQ(5u, requests.size());
  // The number in each query shows that the reports arrive in the order they were queued.
  for (int i = 0; i < 5; ++i) EXPECT_EQ("n=" + std::to_string(i + 1), requests[i].query);
  // Times are the server's, in seconds, so 0.010 is the 10 ms pause between two sends.
  for (int i = 1; i < 5; ++i) EXPECT_GE(requests[i].time - requests[i - 1].time, 0.010) << i;
}

TEST_F(StatisticsMgrTest, OneRequestAtATime) {
  CStatisticsMgr reporter;
  reporter.StartReporter();
  // Each answer takes 300 ms: a send that did not wait for the previous one would arrive
  // while that answer is still pending.
  for (int i = 1; i <= 3; ++i)
    reporter.QueueReport(ServerUrl(L"/_ok/slow?n=" + std::to_wstring(i) + L"&delay_ms=300"));
  ASSERT_EQ(3, WaitForRequests(L"/_ok/slow", 3));
  std::vector<norr_test::RecordedRequest> requests = norr_test::RecordedRequests();
  ASSERT_EQ(3u, requests.size());
  // The gap must cover the full delay of the previous answer, not just the pause between sends.
  for (int i = 1; i < 3; ++i) EXPECT_GE(requests[i].time - requests[i - 1].time, 0.300) << i;
}

TEST_F(StatisticsMgrTest, RefusedUrlDoesNotStopTheNextOne) {
  CStatisticsMgr reporter;
  reporter.StartReporter();
  // The first URL has no scheme or host and the second uses https. Both are refused, and the
  // worker goes on to the third.
  reporter.QueueReport(L"?action=1&game=G&mid=&ver=1");
  reporter.QueueReport(L"https://127.0.0.1:" + std::to_wstring(norr_test::TestServerPort()) +
                       L"/_ok/tls");
  reporter.QueueReport(ServerUrl(L"/_ok/after"));
  EXPECT_EQ(1, WaitForRequests(L"/_ok/after", 1));
  EXPECT_EQ(1, RequestCount(L""));
}

TEST_F(StatisticsMgrTest, OfflineDropsTheReport) {
  CStatisticsMgr reporter;
  g_nConnectedQueries = 0;
  norr::SetConnectedStateQuery(&CountedOffline);
  reporter.StartReporter();
  reporter.QueueReport(ServerUrl(L"/_ok/offline"));
  for (int i = 0; i < 3000 && g_nConnectedQueries == 0; ++i) Sleep(20);
  ASSERT_GT(g_nConnectedQueries, 0) << "the worker never tried the report";
  norr::SetConnectedStateQuery(nullptr);
  reporter.QueueReport(ServerUrl(L"/_ok/online"));
  EXPECT_EQ(1, WaitForRequests(L"/_ok/online", 1));
  EXPECT_EQ(0, RequestCount(L"/_ok/offline"));  // not kept for later
}

TEST_F(StatisticsMgrTest, SlowServerNeverHoldsTheProducer) {
  CStatisticsMgr reporter;
  reporter.StartReporter();
  reporter.QueueReport(ServerUrl(L"/_ok/slow?hold=slow"));
  ASSERT_EQ(1, WaitForRequests(L"/_ok/slow", 1));
  // The worker is now inside the send the server holds; producing more reports does not wait
  // for it.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(reporter.QueueReport(ServerUrl(L"/_ok/queued")));
  EXPECT_EQ(0, RequestCount(L"/_ok/queued"));
  norr_test::ServerGet(L"/_ctl/release?name=slow");
  EXPECT_EQ(5, WaitForRequests(L"/_ok/queued", 5));
}

}  // namespace
