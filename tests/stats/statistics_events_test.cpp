// The events end to end: built from the process's configuration record (the test program
// carries the identity {6F1C2A3B-...}_42_test_chan, file version 1.2.0.1027), queued to the
// process's reporter and received by the loopback server.
#include "stats/statistics_events.h"

#include <gtest/gtest.h>

#include "config/downloader_config.h"
#include "digest/file_md5.h"
#include "digest/md5.h"
#include "stats/os_tag.h"
#include "stats/statistics_dl_event.h"
#include "stats/statistics_mgr.h"
#include "test_server_client.h"
#include "tests/stats/stats_test_setup.h"

namespace {

using norr_test::RequestCount;
using norr_test::ServerUrl;
using norr_test::WaitForRequests;

const std::string kGuid = "{6F1C2A3B-0D4E-4F50-8A61-72B3C4D5E6F7}";

// Counts calls to either fake source, so a test can see that an id was fetched even when no
// request carries it.
int g_nMachineIdCalls = 0;
bool KnownMachineId(std::wstring* pOut) {
  ++g_nMachineIdCalls;
  *pOut = L"MID-42";
  return true;
}
// Reports failure with an empty output; the events are still sent, with an empty mid.
bool FailingMachineId(std::wstring* pOut) {
  ++g_nMachineIdCalls;
  pOut->clear();
  return false;
}

uint32_t g_nTick = 0;
uint32_t FakeTick() { return g_nTick; }

norr::OsVersion g_version;
bool g_bVersionKnown = true;
uint32_t g_nCsdVersion = 0;
bool g_bCsdKnown = true;
// The version is filled in even when the query reports failure, so a test can show that the result
// decides and not the content. FakeCsd does the same.
bool FakeVersion(norr::OsVersion* pVersion) {
  *pVersion = g_version;
  return g_bVersionKnown;
}
bool FakeCsd(uint32_t* pnValue) {
  *pnValue = g_nCsdVersion;
  return g_bCsdKnown;
}
const norr::OsTagSource kFakeOs = {&FakeVersion, &FakeCsd};

// Every test starts with an empty request record and a known machine id. The sources are
// process-wide settings, so TearDown takes them back after each test.
class StatisticsEventsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(norr_test::LoadStatisticsConfig(L"events"));
  }
  void SetUp() override {
    // A fatal failure here skips the test body, which could not receive anything without the
    // server.
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    norr_test::ResetServer();
    SetMachineIdSource(&KnownMachineId);
    g_nMachineIdCalls = 0;
  }
  void TearDown() override {
    SetMachineIdSource(nullptr);
    // The time source points at an object local to one test, so it must not stay registered when
    // the next test reports.
    SetDownloadTimeSource(nullptr);
    norr::SetOsTagSource(nullptr);
    SetPixelHost(L"");
  }

  static std::string OnlyQuery(const std::wstring& path) {
    EXPECT_EQ(1, WaitForRequests(path, 1));
    std::vector<norr_test::RecordedRequest> requests = norr_test::RecordedRequests();
    return requests.size() == 1 ? requests[0].query : std::string("<none>");
  }
};

TEST_F(StatisticsEventsTest, SetupBox) {
  ReportSetupBox(1);
  EXPECT_EQ("action=setupbox&from=1&mid=MID-42&ver=1.2.0.1027", OnlyQuery(L"/_ok/tongji.php"));
}

TEST_F(StatisticsEventsTest, DownloadSuccessReportsAndClearsTheTime) {
  CStatisticsDLEvent downloadTime(&FakeTick);
  SetDownloadTimeSource(&downloadTime);
  // The tick is set ahead of each event; 61000 - 1000 gives 60000 ms, which the query shows as one
  // minute in from and dltime.
  g_nTick = 1000;
  downloadTime.OnTaskEvent(kTaskEventStarted);
  g_nTick = 61000;
  downloadTime.OnTaskEvent(kTaskEventStopped);
  // The size is 3 GiB; divided by 1024 it gives the dlsize of 3145728.
  ReportDownloadSuccess(100, 3221225472ULL);
  EXPECT_EQ("action=dlsuccess&name=" + kGuid +
                "&from=1&mid=MID-42&ver=1.2.0.1027&dlsizepct=100&dlsize=3145728&dltime=1&",
            OnlyQuery(L"/_ok/tongji.php"));
  // Reporting success also clears the accounting, so a later download starts from zero.
  EXPECT_EQ(0, downloadTime.GetTotal());
}

TEST_F(StatisticsEventsTest, IdentityErrorCarriesOwnDigestOsTagAndEmptyMidWhenLibraryFails) {
  SetMachineIdSource(&FailingMachineId);
  // Version 6.1 on platform 2 has the code 8, and 0x100 holds service pack 1 in its second byte;
  // together they form w=81.
  g_version = {2, 6, 1};  // Windows 7
  g_nCsdVersion = 0x100;  // Service Pack 1
  norr::SetOsTagSource(&kFakeOs);

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The expected name is computed here from the running program's own file, since the digest
  // changes with every build.
  const std::string bytes = norr_test::ReadFileBytes(self);
  uint8_t digest[16];
  norr::Md5Digest(bytes.data(), bytes.size(), digest);

  // The identity was read, so its error tag is 0E0.
  ASSERT_EQ(L"0E0", GetDownloaderConfig().GetIdentityErrorTag());
  ReportIdentityError();
  EXPECT_EQ(
      "action=uuiderror&name=" + norr::HexDigest(digest, 16) + "&mid=&ver=1.2.0.1027&w=81&e=0E0",
      OnlyQuery(L"/_ok/tongji.php"));
}

TEST_F(StatisticsEventsTest, OsTagFromVersionQueryAndServicePackValue) {
  // The source holds function pointers that read the globals, so it is installed once and the loop
  // changes only the globals.
  norr::SetOsTagSource(&kFakeOs);
  const struct {
    norr::OsVersion version;
    bool bVersionKnown;
    uint32_t nCsd;
    bool bCsdKnown;
    const wchar_t* tag;
  } cases[] = {
      {{2, 6, 1}, true, 0x100, true, L"81"},   // 7 SP1
      {{2, 5, 1}, true, 0x300, true, L"63"},   // XP SP3
      {{2, 6, 2}, true, 0, true, L"90"},       // 8
      {{2, 6, 3}, true, 0x200, true, L"02"},   // 6.3 is not listed
      {{2, 6, 1}, false, 0x100, true, L"01"},  // version query failed
      {{2, 6, 1}, true, 0x100, false, L"80"},  // value unreadable
  };
  // Each case sets all four globals, so nothing carries over. A failed version query gives code 0
  // although 6.1 was filled in, hence "01"; an unreadable value gives service pack 0 although
  // 0x100 was filled in, hence "80".
  for (const auto& c : cases) {
    g_version = c.version;
    g_bVersionKnown = c.bVersionKnown;
    g_nCsdVersion = c.nCsd;
    g_bCsdKnown = c.bCsdKnown;
    EXPECT_EQ(std::wstring(c.tag), norr::GetOsTag());
  }
  // TearDown does not reset these flags, so they are restored here for tests that use the fake
  // source later.
  g_bVersionKnown = g_bCsdKnown = true;
  norr::SetOsTagSource(nullptr);
  EXPECT_FALSE(norr::GetOsTag().empty());  // the platform's own answer under Wine
}

TEST_F(StatisticsEventsTest, PixelIsTheFixedEndpoint) {
  // The address is checked before the host is replaced; from then on only the host differs, and
  // the path stays the same.
  EXPECT_EQ(L"http://" NORR_PIXEL_HOST_TEXT L"/static/a/161.3002.gif", GetPixelUrl());
  SetPixelHost(L"127.0.0.1:" + std::to_wstring(norr_test::TestServerPort()));
  ReportPixel();
  EXPECT_EQ("", OnlyQuery(L"/static/a/161.3002.gif"));
}

TEST_F(StatisticsEventsTest, StartupEventsSendNothingButFetchTheMachineId) {
  ReportStartupEvent(7);
  ReportSetupBox(0);  // a real one afterwards shows the queue has been worked through
  EXPECT_EQ(1, WaitForRequests(L"/_ok/tongji.php", 1));
  EXPECT_EQ(1, RequestCount(L""));
  // One fetch belongs to the startup event and one to the setup box report.
  EXPECT_EQ(2, g_nMachineIdCalls);
}

TEST_F(StatisticsEventsTest, DownloadEventsReachTheStatisticsBaseInTheirThreeShapes) {
  const struct {
    int kind;
    std::string query;
  } cases[] = {
      {0, "action=10&tg=1024&game=" + kGuid + "&mid=MID-42&ver=1.2.0.1027"},
      {1, "action=10&game=" + kGuid + "&mid=MID-42&ver=1.2.0.1027"},
      {5, "action=10&cg=0&cwdm=0&game=" + kGuid + "&mid=MID-42&ver=1.2.0.1027"},
  };
  for (const auto& c : cases) {
    // The record is emptied for each case because OnlyQuery accepts a single request.
    norr_test::ResetServer();
    // All kinds get the same arguments, so the kind alone selects the fields: 0 adds tg, 1 leaves
    // it out, and 5 sends cg and cwdm instead.
    ReportDownloadEvent(c.kind, 10, 1024, 0, 0);
    EXPECT_EQ(c.query, OnlyQuery(L"/_ok/tongji.php")) << c.kind;
  }
}

TEST_F(StatisticsEventsTest, RealMachineIdLibraryMissingGivesEmptyMid) {
  // This test program carries no machine-id library: the real binding fails.
  SetMachineIdSource(nullptr);
  ReportSetupBox(0);
  EXPECT_EQ("action=setupbox&from=0&mid=&ver=1.2.0.1027", OnlyQuery(L"/_ok/tongji.php"));
}

}  // namespace
