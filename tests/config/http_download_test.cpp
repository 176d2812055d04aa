// CHttpDownload for real over WinINet against the loopback test server.
#include "config/http_download.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <tuple>
#include <vector>

#include "test_server_client.h"

namespace norr {
namespace {

using norr_test::FileExists;
using norr_test::ReadFileBytes;
using norr_test::RequestCount;
using norr_test::ServerUrl;

// Bytes received, total and status, in OnProgress order; a tuple, so that whole report sequences
// compare with one EXPECT_EQ.
typedef std::tuple<uint32_t, uint32_t, int> Report;

// Keeps each OnProgress call in arrival order. The list is not cleared between downloads, so a
// test that makes several calls on m_http sees the reports of all of them together.
class CRecordingCallback : public IHttpDownloadCallback {
 public:
  int OnProgress(uint32_t nReceived, uint32_t nTotal, int nStatus) override {
    m_reports.emplace_back(nReceived, nTotal, nStatus);
    return 0;
  }
  std::vector<Report> m_reports;
};

// Returns TRUE as a working connection would, so only the offline bit 0x20 beside the LAN bit can
// make IsOnline() false.
BOOL WINAPI ReportOffline(LPDWORD pdwFlags, DWORD) {
  *pdwFlags = 0x20 | 0x2;  // a LAN that the system has switched offline
  return TRUE;
}
BOOL WINAPI ReportNoConnection(LPDWORD pdwFlags, DWORD) {
  *pdwFlags = 0x10;  // configured, but no modem, LAN or proxy
  return TRUE;
}
// The LAN bit is set, but the FALSE return has to win over it.
BOOL WINAPI QueryFails(LPDWORD pdwFlags, DWORD) {
  *pdwFlags = 0x2;
  return FALSE;
}

class HttpDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    norr_test::ResetServer();
    m_dir = norr_test::MakeScratchDir(L"http");
    m_http.SetTimeouts(30000, 30000, 30000);
    m_http.SetCallback(&m_callback);
  }
  void TearDown() override { SetConnectedStateQuery(nullptr); }

  std::wstring m_dir;
  CHttpDownload m_http;
  CRecordingCallback m_callback;
};

TEST_F(HttpDownloadTest, KnownLengthReportsEveryTenthChunkAndStopsAtTheLength) {
  const std::wstring path = m_dir + L"body.bin";
  // With chunks of 1024 bytes, 10240 bytes are exactly ten. Chunk 1 reports; the next report would
  // fall on chunk 11, which a download that stops at the announced length does not reach, so a
  // single report with status 5 is expected.
  ASSERT_TRUE(m_http.DownloadToFile(ServerUrl(L"/_gen/10240/body.bin").c_str(), path.c_str()));
  EXPECT_EQ(200u, m_http.GetStatusCode());
  const std::vector<Report> expected = {Report(0, 0, 2), Report(0, 0, 4), Report(1024, 10240, 5),
                                        Report(0, 0, 6)};
  EXPECT_EQ(expected, m_callback.m_reports);
  std::string body = ReadFileBytes(path);
  ASSERT_EQ(10240u, body.size());
  // Steps of 997 give eleven samples, from 0 to 9970, each at a different place in the 251-byte
  // pattern, so shifted or repeated data shows up without a look at every byte.
  for (size_t i = 0; i < body.size(); i += 997)
    ASSERT_EQ(norr_test::GeneratedByte(i), static_cast<uint8_t>(body[i])) << i;
}

TEST_F(HttpDownloadTest, UnknownLengthReadsToTheEndWithTotalZero) {
  const std::wstring path = m_dir + L"nolength.bin";
  // 12000 bytes are eleven full chunks of 1024 plus 736 bytes, so a chunk 11 exists here, unlike
  // in the 10240-byte test.
  ASSERT_TRUE(m_http.DownloadToFile(ServerUrl(L"/_gen/12000/x?nolength=1").c_str(), path.c_str()));
  EXPECT_EQ(12000u, ReadFileBytes(path).size());
  // Chunks 1 and 11 report; the total is 0 throughout.
  std::vector<Report> progress;
  for (const Report& r : m_callback.m_reports)
    if (std::get<2>(r) == 5) progress.push_back(r);
  ASSERT_EQ(2u, progress.size());
  EXPECT_EQ(Report(1024, 0, 5), progress[0]);
  EXPECT_EQ(0u, std::get<1>(progress[1]));
  EXPECT_EQ(Report(0, 0, 6), m_callback.m_reports.back());
}

TEST_F(HttpDownloadTest, FailedTransfersLeaveThePathAsItWasAndTheStatus) {
  // The last two rows carry status 200, so the status alone does not tell a failed transfer: the
  // body has to be measured against the announced length.
  const struct {
    std::wstring url;
    uint32_t nStatus;
  } cases[] = {
      {ServerUrl(L"/missing.bin"), 404},
      {ServerUrl(L"/_gen/100/x?status=500"), 500},
      {ServerUrl(L"/_gen/100/x?status=503"), 503},
      {ServerUrl(L"/_gen/50000/x?cut=1000"), 200},          // the connection drops
      {ServerUrl(L"/_gen/5000/x?length=9000&close=1"), 200},  // less than announced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.url.begin(), c.url.end()));
    const std::wstring path = m_dir + L"error.bin";
    norr_test::WriteFileBytes(path, "earlier content");
    EXPECT_FALSE(m_http.DownloadToFile(c.url.c_str(), path.c_str()));
    EXPECT_EQ(c.nStatus, m_http.GetStatusCode());
    EXPECT_EQ("earlier content", ReadFileBytes(path)) << "nothing cut passes for the file";
    EXPECT_FALSE(FileExists(path + L".part"));
  }
}

TEST_F(HttpDownloadTest, AServerThatStopsSendingFailsTheCallAtItsReceiveTimeout) {
  m_http.SetTimeouts(5000, 1000, 1000);
  const std::wstring path = m_dir + L"stalled.bin";
  // The delay of 60000 ms is sixty times the 1000 ms timeouts set above. Each query must end in
  // failure with neither the target nor its .part file left; the elapsed time is not asserted.
  for (const wchar_t* query : {L"?delay_ms=60000", L"?stall=1", L"?stall_after=100"}) {
    EXPECT_FALSE(m_http.DownloadToFile(ServerUrl(L"/_gen/5000/x" + std::wstring(query)).c_str(),
                                       path.c_str()))
        << std::string(query, query + wcslen(query));
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(path + L".part"));
  }
}

TEST_F(HttpDownloadTest, OnlyHttpAndHttpsAreAttempted) {
  const std::wstring port = std::to_wstring(norr_test::TestServerPort());
  const std::wstring refused[] = {L"ftp://127.0.0.1:" + port + L"/x", L"file:///C:/x",
                                  L"?action=setupbox&from=0", L""};
  for (const std::wstring& url : refused) {
    EXPECT_FALSE(m_http.DownloadToFile(url.c_str(), nullptr)) << url;
    // 77 is a marker: finding it again shows that a refused query does not write to its output.
    uint64_t nLength = 77;
    EXPECT_FALSE(m_http.QueryContentLength(url.c_str(), &nLength)) << url;
    EXPECT_EQ(77u, nLength);
  }
  EXPECT_FALSE(m_http.DownloadToFile(nullptr, nullptr));
  EXPECT_EQ(0u, m_http.GetStatusCode());
  EXPECT_EQ(0, RequestCount(L""));
  EXPECT_TRUE(m_callback.m_reports.empty());
}

TEST_F(HttpDownloadTest, OfflineMakesNoRequest) {
  for (ConnectedStateQuery pfnQuery : {&ReportOffline, &ReportNoConnection, &QueryFails}) {
    SetConnectedStateQuery(pfnQuery);
    EXPECT_FALSE(IsOnline());
    EXPECT_FALSE(m_http.DownloadToFile(ServerUrl(L"/_gen/10/x").c_str(), nullptr));
    uint64_t nLength = 0;
    EXPECT_FALSE(m_http.QueryContentLength(ServerUrl(L"/_gen/10/x").c_str(), &nLength));
  }
  // Puts the system's own query back, which the IsOnline() check below depends on. RequestCount
  // goes through its own WinINet session.
  SetConnectedStateQuery(nullptr);
  EXPECT_EQ(0, RequestCount(L""));
  EXPECT_TRUE(IsOnline()) << "Wine should report the loopback machine as connected";
}

TEST_F(HttpDownloadTest, UncreatableFileFailsBeforeAnyTraffic) {
  // The missing directory makes the file impossible to create. Zero requests and no reports show
  // that the file is opened before the connection.
  const std::wstring path = m_dir + L"no-such-dir\\body.bin";
  EXPECT_FALSE(m_http.DownloadToFile(ServerUrl(L"/_gen/10/x").c_str(), path.c_str()));
  EXPECT_EQ(0, RequestCount(L""));
  EXPECT_TRUE(m_callback.m_reports.empty());
}

TEST_F(HttpDownloadTest, BodyKnownToBeCutIsNotASuccess) {
  const std::wstring path = m_dir + L"cut.bin";
  EXPECT_FALSE(m_http.DownloadToFile(ServerUrl(L"/_gen/10240/x?cut=3000").c_str(), path.c_str()));
  EXPECT_EQ(200u, m_http.GetStatusCode());
  EXPECT_FALSE(
      m_http.DownloadToFile(ServerUrl(L"/_gen/4000/x?length=8000&close=1").c_str(), path.c_str()));
}

TEST_F(HttpDownloadTest, DiscardedBodyAndRequestShape) {
  ASSERT_TRUE(m_http.DownloadToFile(ServerUrl(L"/_ok/report?action=x&game={AB}").c_str(), nullptr));
  std::vector<norr_test::RecordedRequest> requests = norr_test::RecordedRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/_ok/report", requests[0].path);
  EXPECT_EQ("action=x&game={AB}", requests[0].query);
  EXPECT_EQ("Mozila/4.0 (compatible; MSIE 5.0; HARBEL)", requests[0].userAgent);
  EXPECT_EQ("*/*", requests[0].accept);
}

TEST_F(HttpDownloadTest, ContentLengthQueryUsesBaseZeroAndNeverReadsTheBody) {
  uint64_t nLength = 0;
  ASSERT_TRUE(
      m_http.QueryContentLength(ServerUrl(L"/_gen/16/x?length=0x10&close=1").c_str(), &nLength));
  EXPECT_EQ(16u, nLength);
  ASSERT_TRUE(m_http.QueryContentLength(ServerUrl(L"/_gen/5000/x").c_str(), &nLength));
  EXPECT_EQ(5000u, nLength);
  // A stalled body does not matter: only the headers are read.
  ASSERT_TRUE(m_http.QueryContentLength(ServerUrl(L"/_gen/777/x?stall=1").c_str(), &nLength));
  EXPECT_EQ(777u, nLength);
  // 55 replaces the earlier result so that both failures below can be seen to leave it alone: an
  // error status, and a response without a length.
  nLength = 55;
  EXPECT_FALSE(m_http.QueryContentLength(ServerUrl(L"/missing").c_str(), &nLength));
  EXPECT_EQ(55u, nLength);
  EXPECT_EQ(404u, m_http.GetStatusCode());
  EXPECT_FALSE(m_http.QueryContentLength(ServerUrl(L"/_gen/10/x?nolength=1").c_str(), &nLength));
  EXPECT_EQ(55u, nLength);
  // Without this the loop below would pass on an empty list. Status 2 is all that size queries
  // report, not the 4, 5 or 6 of a download.
  EXPECT_TRUE(m_callback.m_reports.size() > 0);
  for (const Report& r : m_callback.m_reports) EXPECT_EQ(2, std::get<2>(r));
}

// Asking with GET alone would have the whole body drained when the handle closes (Wine does):
// the size comes from HEAD, and GET is only for servers whose HEAD gives no usable length.
TEST_F(HttpDownloadTest, ContentLengthQueryAsksHeadFirstAndFallsBackToGet) {
  const struct {
    const wchar_t* query;
    bool ok;
    uint64_t length;
    std::vector<std::string> methods;
  } cases[] = {
      {L"", true, 3000000, {"HEAD"}},
      {L"?head_status=405", true, 3000000, {"HEAD", "GET"}},
      {L"?head_length=0", true, 3000000, {"HEAD", "GET"}},
      {L"?head_status=404&status=404", false, 9, {"HEAD", "GET"}},
  };
  for (const auto& c : cases) {
    // Each row needs an empty record, since the method list is compared exactly.
    norr_test::ResetServer();
    uint64_t nLength = 9;
    EXPECT_EQ(c.ok, m_http.QueryContentLength(
                        ServerUrl(std::wstring(L"/_gen/3000000/x") + c.query).c_str(), &nLength));
    EXPECT_EQ(c.length, nLength);
    std::vector<std::string> methods;
    for (const auto& request : norr_test::RecordedRequests()) methods.push_back(request.method);
    EXPECT_EQ(c.methods, methods) << std::string(c.query, c.query + wcslen(c.query));
  }
}

}  // namespace
}  // namespace norr
