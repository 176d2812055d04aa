// CDownloaderConfig against the loopback configuration service. The test program's version
// block carries the identity {6F1C2A3B-...}_42_test_chan.
#include "config/downloader_config.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "test_server_client.h"

namespace {

using norr_test::FileExists;
using norr_test::ReadFileBytes;
using norr_test::RequestCount;
using norr_test::ServerUrl;

// Must equal the identity in this program's version block. The record builds its URL and temporary
// file names from that identity, while the tests place the server document and look for files
// under this constant.
const std::wstring kGuid = L"{6F1C2A3B-0D4E-4F50-8A61-72B3C4D5E6F7}";
const std::wstring kConfigPath = L"/Interface/getToolsDataApi/guid/" + kGuid;

// Cuts each wide character down to one byte, which is right for ASCII only. Text with other
// characters would reach the file damaged.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Keeps the status and stage of each report, status first, and drops the two leading numbers.
class CStageRecorder : public IConfigInitCallback {
 public:
  int OnConfigProgress(uint32_t, uint32_t, int nStatus, int nStage) override {
    m_reports.emplace_back(nStatus, nStage);
    return 0;
  }
  // Folds the reports into a set, so a test can ask which stages occurred without depending on how
  // many reports a transfer makes.
  std::set<int> Stages() const {
    std::set<int> stages;
    for (const auto& r : m_reports) stages.insert(r.second);
    return stages;
  }
  std::vector<std::pair<int, int>> m_reports;
};

// Returns TRUE although it reports offline, so the answer lies in the flag word alone. A record
// that looked just at the return value would go on to send its request.
BOOL WINAPI ReportOffline(LPDWORD pdwFlags, DWORD) {
  *pdwFlags = 0x20;
  return TRUE;
}

class DownloaderConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    norr_test::ResetServer();
    if (m_originalTmp.empty()) m_originalTmp = ReadTmp();
    SetEnvironmentVariableW(L"TMP", m_originalTmp.c_str());
    m_tempDir = norr_test::MakeScratchDir(L"config");
    // The record names its temporary files after the platform's temporary directory.
    SetEnvironmentVariableW(L"TMP", m_tempDir.c_str());
    m_iniPath = norr_test::WinePathFromEnv("NORR_TEST_INI_DIR") + L"\\" + kGuid + L".ini";
    m_config.reset(new CDownloaderConfig());
    m_config->SetConfigScheme(L"http");  // the loopback test server speaks plain http
    m_config->SetConfigHost(L"127.0.0.1:" + std::to_wstring(norr_test::TestServerPort()));
  }
  void TearDown() override {
    norr::SetConnectedStateQuery(nullptr);
    DeleteFileW(m_iniPath.c_str());
    SetEnvironmentVariableW(L"TMP", m_originalTmp.c_str());
  }

  // The buffer starts zeroed, so an unset TMP gives an empty string.
  static std::wstring ReadTmp() {
    wchar_t value[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", value, MAX_PATH);
    return value;
  }

  // Places the document where the server looks it up by GUID; until then the service does not know
  // the GUID. Fatal gtest assertions need a function returning void, and they leave just this
  // helper.
  void ServeDocument(const std::wstring& text) {
    ASSERT_TRUE(norr_test::WriteFileBytes(m_iniPath, Narrow(text)));
  }

  // The server generates 100 bytes for this path, the size the tests check on disk. The query
  // picks a failure such as "?status=404", while request counts are asked for by the path without
  // it.
  std::wstring SkinUrl(const std::wstring& query = L"") {
    return ServerUrl(L"/_gen/100/skin.png" + query);
  }

  std::wstring FullDocument(const std::wstring& skinLink) {
    return L"[GameConfig]\r\nGameName=TestGame\r\nGameSize=4096\r\n"
           L"GameDownloadLink=pdown://abc|" +
           ServerUrl(L"/_gen/4096/setup.exe") +
           L"\r\n"
           L"GameMd5=0123456789abcdef0123456789abcdef\r\nSeedUrl=http://seed.example/s\r\n"
           L"[DownLoader]\r\n" +
           (skinLink.empty() ? L"" : L"SkinLink=" + skinLink + L"\r\n") +
           L"NewVersion=1.2.0.1027\r\nNewVersionDownloaderLink=http://new.example/d.exe\r\n"
           L"NewVersionDownLoadDefault=http://default.example/d.exe\r\n"
           L"EmbedLink2=http://embed.example/\r\nUnpack_link=http://unpack.example/u.exe\r\n"
           L"Unpack_sha256=" + std::wstring(64, L'a') + L"\r\n"
           L"HarbelInstallTip=tip\r\nTextPromotionTitle=title\r\n"
           L"TextPromotionLink=http://promo.example/\r\nTongji_link=http://stats.example/t.php\r\n"
           L"[Harbel]\r\nDtDownLink=http://hall.example/a/HarbelSetup.exe\r\nsafecheck=1\r\n"
           L"DtDownSha256=" + std::wstring(64, L'B') + L"\r\n"
           L"CancelDownloadTips=cancel tips\r\n";
  }

  // The scratch folder's path already ends with a separator, so the name follows directly.
  std::wstring SkinPath() const { return m_tempDir + kGuid + L".png"; }
  std::wstring ConfigFilePath() const { return m_tempDir + kGuid + L".cfg"; }

  // Moves just the last write time into the past and leaves creation and access times alone, so
  // the freshness tests pass only if age is judged by the last write.
  static void SetAge(const std::wstring& path, int64_t nSeconds) {
    HANDLE h =
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // File times count units of 100 ns, ten million to a second: 47 hours are 169,200 s, or
    // 1,692,000,000,000 units. The 64-bit value carries the borrow between the two halves.
    t.QuadPart -= static_cast<uint64_t>(nSeconds) * 10000000ULL;
    FILETIME then = {t.LowPart, t.HighPart};
    SetFileTime(h, nullptr, nullptr, &then);
    CloseHandle(h);
  }

  // Static because gtest builds a new fixture object for each test, while the original TMP has to
  // survive them all.
  static std::wstring m_originalTmp;
  std::wstring m_tempDir;
  std::wstring m_iniPath;
  std::unique_ptr<CDownloaderConfig> m_config;
  // SetUp() does not empty it. Reports add up over several InitConfig() calls unless a test clears
  // them.
  CStageRecorder m_recorder;
};

std::wstring DownloaderConfigTest::m_originalTmp;

// The first call to each getter fixes its value. TMP and the host are then changed, and the same
// getters must still give the old answers.
TEST_F(DownloaderConfigTest, TemporaryPathsAndUrlKeepTheirFirstValue) {
  EXPECT_EQ(m_tempDir + kGuid + L"NorrP2SP.dll", m_config->GetEngineLibraryPath());
  EXPECT_EQ(m_tempDir + kGuid + L"Norrverify.dll", m_config->GetSignatureLibraryPath());
  EXPECT_EQ(ConfigFilePath(), m_config->GetConfigFilePath());
  EXPECT_EQ(ServerUrl(kConfigPath), m_config->GetConfigUrl());
  SetEnvironmentVariableW(L"TMP", m_originalTmp.c_str());
  m_config->SetConfigHost(L"elsewhere.example");
  EXPECT_EQ(ConfigFilePath(), m_config->GetConfigFilePath());
  EXPECT_EQ(ServerUrl(kConfigPath), m_config->GetConfigUrl());
  EXPECT_EQ(m_tempDir + kGuid + L"NorrP2SP.dll", m_config->GetEngineLibraryPath());

  // No host is set here, so the URL must come from the built-in scheme and host. Building it sends
  // no request.
  CDownloaderConfig plain;
  EXPECT_EQ(NORR_CONFIG_SCHEME_TEXT L"://" NORR_CONFIG_HOST_TEXT L"/Interface/getToolsDataApi/guid/" + kGuid,
            plain.GetConfigUrl());
}

TEST_F(DownloaderConfigTest, FullDocumentWithSkinIsReady) {
  ServeDocument(FullDocument(SkinUrl()));
  EXPECT_EQ(kConfigReady, m_config->InitConfig(&m_recorder));
  EXPECT_EQ((std::set<int>{1, 2}), m_recorder.Stages());
  EXPECT_EQ(std::make_pair(2, 1), m_recorder.m_reports.front());
  EXPECT_EQ(std::make_pair(6, 2), m_recorder.m_reports.back());
  EXPECT_FALSE(FileExists(ConfigFilePath()));
  EXPECT_EQ(SkinPath(), m_config->GetSkinFilePath());
  EXPECT_EQ(100u, ReadFileBytes(SkinPath()).size());

  EXPECT_EQ(L"TestGame", m_config->GetGameName());
  EXPECT_EQ(4096u, m_config->GetGameSize());
  EXPECT_EQ(4096u, m_config->GetExpectedGameSize());
  EXPECT_EQ(L"pdown://abc|" + ServerUrl(L"/_gen/4096/setup.exe"), m_config->GetGameDownloadLink());
  EXPECT_EQ(L"0123456789abcdef0123456789abcdef", m_config->GetGameMd5());
  EXPECT_EQ(L"http://seed.example/s", m_config->GetSeedUrl());
  EXPECT_EQ(L"1.2.0.1027", m_config->GetNewVersion());
  EXPECT_EQ(L"http://new.example/d.exe", m_config->GetNewVersionLink());
  EXPECT_EQ(L"http://embed.example/", m_config->GetEmbedLink());
  EXPECT_EQ(L"http://unpack.example/u.exe", m_config->GetUnpackLink());
  EXPECT_EQ(L"http://hall.example/a/HarbelSetup.exe", m_config->GetHarbelDownloadLink());
  EXPECT_EQ(std::wstring(64, L'a'), m_config->GetUnpackSha256());
  EXPECT_EQ(std::wstring(64, L'B'), m_config->GetHarbelSha256());
  EXPECT_EQ(L"HarbelSetup.exe", m_config->GetHarbelInstallerFileName());
  EXPECT_EQ(L"tip", m_config->GetHarbelInstallTip());
  EXPECT_EQ(L"title", m_config->GetTextPromotionTitle());
  EXPECT_EQ(L"http://promo.example/", m_config->GetTextPromotionLink());
  EXPECT_EQ(L"cancel tips", m_config->GetCancelDownloadTips());
  EXPECT_EQ(L"http://stats.example/t.php", m_config->GetStatisticsLink());
  EXPECT_EQ(L"1", m_config->GetEffectiveSafeCheck());

  // A null callback keeps the stored one; the paths and URL stay; the document is fetched
  // anew while the young skin is reused.
  m_recorder.m_reports.clear();
  norr_test::ResetServer();
  EXPECT_EQ(kConfigReady, m_config->InitConfig(nullptr));
  EXPECT_EQ((std::set<int>{1}), m_recorder.Stages());
  EXPECT_EQ(1, RequestCount(kConfigPath));
  EXPECT_EQ(0, RequestCount(L"/_gen/100/skin.png"));
}

TEST_F(DownloaderConfigTest, KeysAndSectionsMatchWithoutCaseAndLongValuesAreCut) {
  const std::wstring longName(300, L'n');
  ServeDocument(L"[gameconfig]\r\ngamename=" + longName +
                L"\r\nGAMESIZE=  77 \r\n"
                L"gameDownloadLINK=" +
                ServerUrl(L"/_gen/77/s.exe") +
                L"\r\n"
                L"[DOWNLOADER]\r\nnewversion=1.0\r\nNewVersionDownloaderLink=\r\n"
                L"newversiondownloaddefault=http://default.example/d.exe\r\n"
                L"[harbel]\r\nSAFECHECK=0\r\n");
  EXPECT_EQ(kConfigReady, m_config->InitConfig(&m_recorder));
  // Of the 300 characters 259 remain, which is what a buffer of 260 holds beside its terminator.
  EXPECT_EQ(longName.substr(0, 259), m_config->GetGameName());
  EXPECT_EQ(77u, m_config->GetGameSize());
  // The preferred link is present but empty, and an empty value counts as missing, so the default
  // link is taken.
  EXPECT_EQ(L"http://default.example/d.exe", m_config->GetNewVersionLink());
  EXPECT_EQ(L"0", m_config->GetEffectiveSafeCheck());
  // No skin link: no skin request, no skin path, stage 2 never reported.
  EXPECT_EQ(L"", m_config->GetSkinFilePath());
  // An empty path counts requests to the whole server: the one request is the document itself.
  EXPECT_EQ(1, RequestCount(L""));
  EXPECT_EQ((std::set<int>{1}), m_recorder.Stages());
  EXPECT_EQ(L"", m_config->GetStatisticsLink());
}

// One record goes through all four documents, so a value read in an earlier round must not stand
// in for the key that is now missing.
TEST_F(DownloaderConfigTest, MissingRequiredKeyGivesIncomplete) {
  const wchar_t* required[] = {L"GameName=", L"GameSize=", L"GameDownloadLink=", L"NewVersion="};
  for (const wchar_t* key : required) {
    SCOPED_TRACE(testing::Message() << Narrow(key));
    std::wstring document = FullDocument(L"");
    // The line feed ties the match to the start of a line and makes at + 1 the key's first
    // character, so "\nGameName=TestGame" becomes "\n;GameName=TestGame".
    size_t at = document.find(std::wstring(L"\n") + key);
    ASSERT_NE(std::wstring::npos, at);
    document.insert(at + 1, L";");  // comment the key out
    ServeDocument(document);
    EXPECT_EQ(kConfigIncomplete, m_config->InitConfig(&m_recorder));
    EXPECT_FALSE(FileExists(ConfigFilePath()));
  }
}

// A required key has to be present, but its value need not be a number: "abc" reads as size 0. The
// 13 replaced characters are exactly "GameSize=4096".
TEST_F(DownloaderConfigTest, GameSizeWithoutDigitsStillReady) {
  std::wstring document = FullDocument(L"");
  document.replace(document.find(L"GameSize=4096"), 13, L"GameSize=abc");
  ServeDocument(document);
  EXPECT_EQ(kConfigReady, m_config->InitConfig(&m_recorder));
  EXPECT_EQ(0u, m_config->GetGameSize());
}

TEST_F(DownloaderConfigTest, DocumentNotFetched) {
  // Unknown GUID on the service.
  EXPECT_EQ(kConfigNotFetched, m_config->InitConfig(&m_recorder));
  EXPECT_EQ(1, RequestCount(kConfigPath));
  EXPECT_FALSE(FileExists(ConfigFilePath()));

  // A document cut short by the network is not taken as the document.
  ServeDocument(FullDocument(L""));
  // The setting stays on the server for later requests, so it is taken back after the check.
  norr_test::ServerGet(L"/_ctl/defaults?cut=40");
  EXPECT_EQ(kConfigNotFetched, m_config->InitConfig(&m_recorder));
  EXPECT_FALSE(FileExists(ConfigFilePath()));
  norr_test::ServerGet(L"/_ctl/defaults?cut=");

  // Offline: nothing is requested.
  norr_test::ResetServer();
  norr::SetConnectedStateQuery(&ReportOffline);
  EXPECT_EQ(kConfigNotFetched, m_config->InitConfig(&m_recorder));
  EXPECT_EQ(0, RequestCount(L""));
}

TEST_F(DownloaderConfigTest, NoIdentityRequestsNothing) {
  ServeDocument(FullDocument(L""));
  CDownloaderConfig anonymous(L"Z:\\no\\such\\module.exe");
  anonymous.SetConfigScheme(L"http");
  anonymous.SetConfigHost(L"127.0.0.1:" + std::to_wstring(norr_test::TestServerPort()));
  EXPECT_FALSE(anonymous.HasIdentity());
  EXPECT_EQ(kConfigNoIdentity, anonymous.InitConfig(&m_recorder));
  EXPECT_EQ(0, RequestCount(L""));
  EXPECT_TRUE(m_recorder.m_reports.empty());
}

// A lost skin has its own result code and does not undo the document: the values read before it
// remain usable.
TEST_F(DownloaderConfigTest, FailedSkinGivesNoSkinAndLeavesNoFile) {
  ServeDocument(FullDocument(SkinUrl(L"?status=404")));
  EXPECT_EQ(kConfigNoSkin, m_config->InitConfig(&m_recorder));
  EXPECT_FALSE(FileExists(SkinPath()));
  EXPECT_EQ(L"TestGame", m_config->GetGameName());
}

// Ages of 47 and 49 hours lie on either side of the limit. The content tells which file is there:
// the text "old skin" or the 100 generated bytes.
TEST_F(DownloaderConfigTest, SkinReusedWhileYoungerThan48Hours) {
  ASSERT_TRUE(norr_test::WriteFileBytes(SkinPath(), "old skin"));
  SetAge(SkinPath(), 47 * 3600);
  ServeDocument(FullDocument(SkinUrl()));
  EXPECT_EQ(kConfigReady, m_config->InitConfig(&m_recorder));
  EXPECT_EQ(0, RequestCount(L"/_gen/100/skin.png"));
  EXPECT_EQ("old skin", ReadFileBytes(SkinPath()));

  SetAge(SkinPath(), 49 * 3600);
  EXPECT_EQ(kConfigReady, m_config->InitConfig(&m_recorder));
  EXPECT_EQ(1, RequestCount(L"/_gen/100/skin.png"));
  EXPECT_EQ(100u, ReadFileBytes(SkinPath()).size());

  // An old skin whose replacement fails is gone afterwards.
  SetAge(SkinPath(), 49 * 3600);
  ServeDocument(FullDocument(SkinUrl(L"?status=500")));
  EXPECT_EQ(kConfigNoSkin, m_config->InitConfig(&m_recorder));
  EXPECT_FALSE(FileExists(SkinPath()));
}

TEST_F(DownloaderConfigTest, FileFreshness) {
  const std::wstring path = m_tempDir + L"fresh.bin";
  ASSERT_TRUE(norr_test::WriteFileBytes(path, "x"));
  EXPECT_TRUE(CDownloaderConfig::IsFileFresh(path, 60));
  // With a limit of 0 even a file written a moment ago is too old.
  EXPECT_FALSE(CDownloaderConfig::IsFileFresh(path, 0));
  SetAge(path, 120);
  EXPECT_FALSE(CDownloaderConfig::IsFileFresh(path, 60));
  EXPECT_TRUE(CDownloaderConfig::IsFileFresh(m_tempDir, 60));  // directories work too
  EXPECT_FALSE(CDownloaderConfig::IsFileFresh(m_tempDir + L"missing", 60));
}

// ---- Links: the record reads a document placed at its configuration path. ---------------

class EngineLinkTest : public DownloaderConfigTest {
 protected:
  // Writes the document straight to the record's configuration path and parses it, without
  // InitConfig() or the service, so the counted requests are size queries. "safecheck=1" is fixed
  // here, so an effective "0" shows that the record has overruled the document.
  void Load(uint64_t nGameSize, const std::wstring& link) {
    const std::wstring document =
        L"[GameConfig]\r\nGameName=G\r\nGameSize=" + std::to_wstring(nGameSize) +
        L"\r\nGameDownloadLink=" + link +
        L"\r\n[DownLoader]\r\nNewVersion=1\r\n[Harbel]\r\nsafecheck=1\r\n";
    ASSERT_TRUE(norr_test::WriteFileBytes(m_config->GetConfigFilePath(), Narrow(document)));
    ASSERT_TRUE(m_config->ParseConfigFile());
  }
};

TEST_F(EngineLinkTest, SizeMeasuredOnTheWebServerDecidesTheLink) {
  const std::wstring web = ServerUrl(L"/_gen/4096/setup.exe");
  const std::wstring raw = L"pdown://abc|p2=5|b2=7|" + web;
  struct Case {
    uint64_t nGameSize;
    std::wstring link;
    std::wstring expectedLink;
    uint64_t nMeasured;
  } cases[] = {
      {4096, raw, raw, 4096},                            // sizes agree
      {5000, raw, L"PDown://abc|b2=4096|" + web, 4096},  // server wins
      {5000, web, L"PDown://|b2=4096|" + web, 4096},     // no opaque element
      {0, raw, raw, 4096},                               // GameSize 0: as is
      {5000, L"PDOWN://abc|HTTP" + web.substr(4), L"PDown://abc|b2=4096|HTTP" + web.substr(4),
       4096},  // case-insensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Narrow(c.link) << " GameSize " << c.nGameSize);
    SetUp();
    Load(c.nGameSize, c.link);
    EXPECT_EQ(L"setup.exe", m_config->GetInstallerFileName());
    EXPECT_EQ(c.nGameSize, m_config->GetExpectedGameSize());  // not yet measured
    EXPECT_EQ(c.link, m_config->GetEngineLink()) << "no request behind the link";
    EXPECT_EQ(0, RequestCount(L"/_gen/4096/setup.exe"));
    EXPECT_TRUE(m_config->MeasureInstallerSize());
    EXPECT_EQ(c.expectedLink, m_config->GetEngineLink());
    EXPECT_EQ(c.nMeasured, m_config->GetMeasuredSize());
    EXPECT_EQ(c.nMeasured, m_config->GetExpectedGameSize());
    EXPECT_EQ(L"1", m_config->GetEffectiveSafeCheck()) << "a measured size turns no check off";
    // The first measurement is final: no second request.
    EXPECT_TRUE(m_config->MeasureInstallerSize());
    EXPECT_EQ(c.expectedLink, m_config->GetEngineLink());
    EXPECT_EQ(1, RequestCount(L"/_gen/4096/setup.exe"));
  }
}

TEST_F(EngineLinkTest, FailedMeasurementKeepsTheRawLinkAndIsNotRepeated) {
  const std::wstring raw = L"pdown://abc|" + ServerUrl(L"/_gen/4096/setup.exe?status=404");
  Load(5000, raw);
  EXPECT_FALSE(m_config->MeasureInstallerSize());
  EXPECT_FALSE(m_config->MeasureInstallerSize());
  EXPECT_EQ(raw, m_config->GetEngineLink());
  EXPECT_EQ(0u, m_config->GetMeasuredSize());
  EXPECT_EQ(5000u, m_config->GetExpectedGameSize());
  // One measurement: a HEAD and then a GET.
  EXPECT_EQ(2, RequestCount(L"/_gen/4096/setup.exe"));
  // The query belongs to the last segment, and its "?" is replaced by "_" to make a file name.
  EXPECT_EQ(L"setup.exe_status=404", m_config->GetInstallerFileName());
}

TEST_F(EngineLinkTest, MirrorThatNeverAnswersCostsOnlyTheConfigurationTimeouts) {
  // The server takes the request and keeps silent for a minute.
  const std::wstring raw = L"pdown://" + ServerUrl(L"/_gen/4096/setup.exe?delay_ms=60000");
  Load(5000, raw);
  const DWORD nStart = GetTickCount();
  EXPECT_FALSE(m_config->MeasureInstallerSize());
  // The bound is half the server's delay of 60 s, so it fails if the call waits for the answer.
  // The unsigned difference stays right when the tick count wraps.
  EXPECT_LT(GetTickCount() - nStart, 30000u) << "the receive time-out ends the wait";
  EXPECT_EQ(5000u, m_config->GetExpectedGameSize()) << "\"GameSize\" stands in";
  EXPECT_EQ(1, RequestCount(L"/_gen/4096/setup.exe")) << "no GET after a HEAD that got no answer";
}

// A measurement is final only for its own link. With the second document the expected size falls
// back from 4096 to the stated 5000, until the new link is measured as 8192.
TEST_F(EngineLinkTest, NewDocumentWithAnotherLinkIsMeasuredAgain) {
  Load(5000, L"pdown://" + ServerUrl(L"/_gen/4096/setup.exe"));
  EXPECT_TRUE(m_config->MeasureInstallerSize());
  Load(5000, L"pdown://" + ServerUrl(L"/_gen/8192/other.exe"));
  EXPECT_EQ(5000u, m_config->GetExpectedGameSize());
  EXPECT_TRUE(m_config->MeasureInstallerSize());
  EXPECT_EQ(8192u, m_config->GetExpectedGameSize());
  EXPECT_EQ(L"other.exe", m_config->GetInstallerFileName());
}

// None of the elements is a web address, so there is nothing to ask and nothing to name; the link
// passes through as it stands.
TEST_F(EngineLinkTest, LinkWithoutWebSourceHasNoFileName) {
  Load(5000, L"pdown://abc|p2=1|def");
  EXPECT_FALSE(m_config->MeasureInstallerSize());
  EXPECT_EQ(L"pdown://abc|p2=1|def", m_config->GetEngineLink());
  EXPECT_EQ(L"", m_config->GetInstallerFileName());
  EXPECT_EQ(0, RequestCount(L""));
}

TEST_F(EngineLinkTest, MirrorsThatAgreeGiveTheSizeAndTheLastOneTheFileName) {
  Load(1, L"pdown://" + ServerUrl(L"/_gen/20/first.exe") + L"|x|" +
              ServerUrl(L"/_gen/20/second.exe?status=404") + L"|" + ServerUrl(L"/_gen/20/second.exe"));
  EXPECT_TRUE(m_config->MeasureInstallerSize()) << "a mirror that does not answer has no say";
  EXPECT_EQ(L"second.exe", m_config->GetInstallerFileName());
  EXPECT_EQ(20u, m_config->GetExpectedGameSize());
  // Every mirror stays a source of the engine's task, the measured one last.
  EXPECT_EQ(L"PDown://" + ServerUrl(L"/_gen/20/first.exe") + L"|x|" +
                ServerUrl(L"/_gen/20/second.exe?status=404") + L"|b2=20|" +
                ServerUrl(L"/_gen/20/second.exe"),
            m_config->GetEngineLink());
}

TEST_F(EngineLinkTest, OneMirrorAnsweringAnotherSizeLeavesGameSizeAndTheChecks) {
  const std::wstring raw =
      L"pdown://" + ServerUrl(L"/_gen/10/first.exe") + L"|x|" + ServerUrl(L"/_gen/20/second.exe");
  Load(10, raw);
  EXPECT_FALSE(m_config->MeasureInstallerSize());
  EXPECT_EQ(0u, m_config->GetMeasuredSize());
  EXPECT_EQ(10u, m_config->GetExpectedGameSize());
  EXPECT_EQ(raw, m_config->GetEngineLink());
  EXPECT_EQ(L"1", m_config->GetEffectiveSafeCheck());
}

// Empty names, dot names and device names, with or without an extension, give no name at all.
// Percent codes are not decoded, so "%5C" does not turn into a backslash, while "?" and ":" become
// "_". The name comes from the link's text, without a request.
TEST_F(EngineLinkTest, UnsafeInstallerNamesCannotLeaveTheSaveDirectory) {
  const struct {
    const wchar_t* segment;
    const wchar_t* name;
  } cases[] = {{L"", L""},
               {L"..", L""},
               {L".", L""},
               {L"CON", L""},
               {L"nul.exe", L""},
               {L"a%5C..%5Cb.exe", L"a%5C..%5Cb.exe"},
               {L"s.exe?x=a:b", L"s.exe_x=a_b"}};
  for (const auto& c : cases) {
    SetUp();
    Load(5, L"http://dl.example/files/" + std::wstring(c.segment));
    EXPECT_EQ(std::wstring(c.name), m_config->GetInstallerFileName()) << Narrow(c.segment);
  }
}

// The name is normally what follows the last slash. Load() writes no "DtDownLink", so the document
// is put together here.
TEST_F(EngineLinkTest, HarbelInstallerNameWithoutSlashIsTheWholeLink) {
  const std::wstring document =
      L"[GameConfig]\r\nGameName=G\r\nGameSize=1\r\nGameDownloadLink=http://h/s.exe\r\n"
      L"[DownLoader]\r\nNewVersion=1\r\n[Harbel]\r\nDtDownLink=HarbelSetup.exe\r\n";
  ASSERT_TRUE(norr_test::WriteFileBytes(m_config->GetConfigFilePath(), Narrow(document)));
  ASSERT_TRUE(m_config->ParseConfigFile());
  EXPECT_EQ(L"HarbelSetup.exe", m_config->GetHarbelInstallerFileName());
}

}  // namespace
