// The real download window under Wine: driven by its commands and timers, with our engine DLL
// bound through the engine host, downloading from the loopback server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "config/downloader_config.h"
#include "dl_dlg_fixture.h"
#include "download/download_decisions.h"
#include "dialogs/install_game_dlg.h"
#include "dialogs/prompt_dlg.h"
#include "dialogs/prompt_texts.h"
#include "download/local_files.h"
#include "engine/download_manager.h"
#include "state/settings.h"
#include "state/state_file.h"
#include "support/prompt_answerer.h"
#include "test_server_client.h"
#include "child_role.h"

namespace {

using namespace dl_test;

const uint64_t kSize = 3 * 1048576;
const DWORD kDownloadTimeoutMs = 60000;

std::wstring DirLine(const std::wstring& dir) { return StateWithDir(dir); }

TaskInfoRecord Query(int id) {
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(id, &record);
  return record;
}

bool g_bOnline = true;
bool TestOnline() { return g_bOnline; }

WindowConfig DefaultConfig() {
  WindowConfig wc;
  wc.nSize = kSize;
  wc.bMd5InLink = true;
  return wc;
}

// ---- Child role: a user whose profile and save folder have Chinese names ------------------

enum ChineseUserExit {
  kChineseTempElsewhere = 30,
  kChineseNoConfig = 31,
  kChineseNoWindow = 32,
  kChineseFolderNotShown = 33,
  kChineseNoInstall = 34,
  kChineseWrongFile = 35,
  kChineseStateDirChanged = 36,
  kChinesePartialLeft = 37,
  kChinesePrompted = 38,
};

// Everything of the program lives under the user's temporary folder here: the engine library,
// the configuration document and the state file.
int RunChineseUserRole() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  if (std::wstring(temp).find(L"\\张小明\\") == std::wstring::npos) return kChineseTempElsewhere;
  if (!LoadConfig(DefaultConfig())) return kChineseNoConfig;
  // Made by Start, with its parents.
  const std::wstring dir = MakeSaveDir(L"游戏") + L"星海 征途\\下载\\";
  WriteStateFile(StateWithDir(dir));
  CDLDlg dlg;
  if (!OpenWindow(&dlg)) return kChineseNoWindow;
  if (dlg.m_strDir != dir || dlg.m_txtPath.GetText() != dir) return kChineseFolderNotShown;
  int nPrompts = 0;
  DownloadWindowSeams seams = dlg.GetSeams();
  seams.runPrompt = [&](CPromptWindow* pPrompt) {
    if (!dynamic_cast<CInstallGameDlg*>(pPrompt)) ++nPrompts;
    return 0;
  };
  dlg.SetSeams(seams);
  Command(dlg, kIdStart);
  if (!PumpUntil([&] { return VisibleActionButton(dlg) == kActionInstall; }, kDownloadTimeoutMs))
    return kChineseNoInstall;
  SaveScreenshot(dlg, L"dldlg_chinese_user");
  const std::wstring target = dir + L"setup.exe";
  if (FileSize(target) != kSize || FileMd5(target) != ServedMd5()) return kChineseWrongFile;
  if (LoadDir() != dir) return kChineseStateDirChanged;
  if (PathExists(target + L".P2P") || PathExists(target + L".P2P.map")) return kChinesePartialLeft;
  if (nPrompts != 0) return kChinesePrompted;
  DeleteFileW(target.c_str());
  return 0;
}

TEST(DLDlgChineseUserChild, DISABLED_Run) {
  ASSERT_TRUE(getenv("NORR_DLDLG_ROLE")) << "runs only as a child of the Chinese user's test";
  std::exit(RunChineseUserRole());
}

// The environment variable as it was, put back when the test is done with it.
class CScopedEnvironment {
 public:
  CScopedEnvironment(const wchar_t* pszName, const std::wstring& value) : m_name(pszName) {
    wchar_t old[MAX_PATH * 2] = {};
    m_bHad = GetEnvironmentVariableW(pszName, old, MAX_PATH * 2) != 0;
    m_old = old;
    SetEnvironmentVariableW(pszName, value.c_str());
  }
  ~CScopedEnvironment() { SetEnvironmentVariableW(m_name.c_str(), m_bHad ? m_old.c_str() : nullptr); }

 private:
  std::wstring m_name;
  std::wstring m_old;
  bool m_bHad = false;
};


class DLDlgTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadConfig(DefaultConfig())); }

  void SetUp() override {
    SetServerDefaults(L"");
    norr_test::ServerGet(L"/_ctl/reset");
    g_pollCounters = PollCounters();
    g_bOnline = true;
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    m_dir = MakeSaveDir(std::wstring(name.begin(), name.end()));
    m_target = m_dir + L"setup.exe";
    ClearEngineLog();
  }

  void TearDown() override {
    if (m_dlg.IsWindow()) {
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
    SetServerDefaults(L"");
    if (m_bOwnConfig) {
      EXPECT_TRUE(LoadConfig(DefaultConfig()));
    }
  }

  // A configuration of this test's own; TearDown puts the default back.
  bool LoadOwnConfig(const WindowConfig& wc) {
    m_bOwnConfig = true;
    return LoadConfig(wc);
  }

  // With a game hall installer, its URL with fault parameters.
  bool LoadConfigWithHarbelLink(const wchar_t* pszQuery = L"") {
    WindowConfig wc = DefaultConfig();
    wc.bHarbelLink = true;
    wc.harbelQuery = pszQuery;
    return LoadOwnConfig(wc);
  }

  bool Open(UINT nPollMs = 200) {
    if (!OpenWindow(&m_dlg, nPollMs)) return false;
    DownloadWindowSeams seams = m_dlg.GetSeams();
    seams.pfnIsOnline = &TestOnline;
    seams.runPrompt = [this](CPromptWindow* pPrompt) {
      // The completion's install prompt is no question of these tests: it is closed.
      if (dynamic_cast<CInstallGameDlg*>(pPrompt)) return 0;
      ++m_nPrompts;
      return m_nPromptAnswer;
    };
    m_dlg.SetSeams(seams);
    return true;
  }

  bool WaitForInstall() {
    return PumpUntil([&] { return VisibleActionButton(m_dlg) == kActionInstall; }, kDownloadTimeoutMs);
  }

  CDLDlg m_dlg;
  std::wstring m_dir;
  std::wstring m_target;
  int m_nPrompts = 0;
  int m_nPromptAnswer = 0;
  bool m_bOwnConfig = false;
};

TEST_F(DLDlgTest, FreshWindowIsReadyWithTheDefaultDirectory) {
  DeleteStateFile();
  ASSERT_TRUE(Open());
  EXPECT_EQ(kActionStart, VisibleActionButton(m_dlg));
  const std::wstring suffix = L"\\Norrdownloads\\";
  ASSERT_GT(m_dlg.m_strDir.size(), suffix.size());
  EXPECT_EQ(suffix, m_dlg.m_strDir.substr(m_dlg.m_strDir.size() - suffix.size()));
  EXPECT_EQ(m_dlg.m_strDir, m_dlg.m_txtPath.GetText());
  EXPECT_TRUE(StateFileExists());
  EXPECT_EQ(L"", LoadDir()) << "the default directory is saved when a download starts";
  EXPECT_TRUE(m_dlg.m_lnkChange.IsVisible());
  EXPECT_FALSE(m_dlg.m_lnkOpen.IsVisible());
  EXPECT_TRUE(m_dlg.m_pHallCheck->GetCheck() == 0) << "no DtDownLink: nothing to install the hall from";
  EXPECT_TRUE(m_dlg.m_pHallCheck->IsEnabled());
  EXPECT_EQ(L"速度：", m_dlg.m_txtSpeed.GetText());
  EXPECT_EQ(FormatSizePair(0, kSize), m_dlg.m_progress.GetText());
  RECT rc;
  GetWindowRect(m_dlg, &rc);
  EXPECT_EQ(679, rc.right - rc.left);
  EXPECT_EQ(439, rc.bottom - rc.top);
  HRGN hRegion = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(ERROR, GetWindowRgn(m_dlg, hRegion));

  // Outside the ten-point outline the screen shows what lies behind the window.
  ShowWindow(m_dlg, SW_HIDE);
  ASSERT_TRUE(PumpUntilDrawn(m_dlg));
  const std::vector<uint32_t> behind = CaptureScreen(rc);
  ShowWindow(m_dlg, SW_SHOW);
  ASSERT_TRUE(PumpUntilDrawn(m_dlg));
  const std::vector<uint32_t> pixels = SaveScreenshot(m_dlg, L"dldlg_ready");
  ASSERT_EQ(behind.size(), pixels.size());
  auto at = [&](const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * 679 + x]; };
  const POINT outside[] = {{400, 3}, {678, 5}, {1, 437}, {677, 437}};
  for (const POINT& pt : outside) {
    EXPECT_EQ(at(behind, pt.x, pt.y), at(pixels, pt.x, pt.y)) << pt.x << "," << pt.y;
    EXPECT_FALSE(PtInRegion(hRegion, pt.x, pt.y)) << pt.x << "," << pt.y;
  }
  EXPECT_TRUE(PtInRegion(hRegion, 300, 200));
  EXPECT_TRUE(PtInRegion(hRegion, 100, 3)) << "the tab";
  COLORREF key = 0;
  DWORD dwFlags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(m_dlg, &key, nullptr, &dwFlags));
  EXPECT_EQ(RGB(0, 255, 255), key);
  EXPECT_EQ(static_cast<DWORD>(LWA_COLORKEY), dwFlags);
  size_t nKeyColoured = 0;
  for (uint32_t p : pixels) nKeyColoured += p == 0x00FFFF;
  EXPECT_EQ(0u, nKeyColoured) << "the colour key is see-through";
  DeleteObject(hRegion);
}

TEST_F(DLDlgTest, StartDownloadsWithProgressToCompletion) {
  WriteStateFile(DirLine(m_dir));
  SetServerDefaults(L"rate=120000");
  ASSERT_TRUE(Open());
  EXPECT_EQ(m_dir, m_dlg.m_strDir);
  Command(m_dlg, kIdStart);
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));
  EXPECT_GT(m_dlg.m_nGameTaskId, 0);
  EXPECT_EQ(m_dir, LoadDir());
  EXPECT_FALSE(m_dlg.m_pHallCheck->IsEnabled());
  EXPECT_TRUE(m_dlg.m_lnkOpen.IsVisible());
  ASSERT_TRUE(PumpUntil([&] {
    const int pos = m_dlg.m_progress.GetPos();
    return pos >= 15 && pos < 90 && m_dlg.m_txtSpeed.GetText() != L"速度：0.0KB/s";
  }, kDownloadTimeoutMs));
  EXPECT_NE(std::wstring::npos, m_dlg.m_progress.GetText().find(L"/" + FormatSize(kSize)));
  SaveScreenshot(m_dlg, L"dldlg_downloading");

  ASSERT_TRUE(WaitForInstall());
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
  EXPECT_EQ(100, m_dlg.m_progress.GetPos());
  EXPECT_EQ(FormatSizePair(kSize, kSize), m_dlg.m_progress.GetText());
  PumpUntilDrawn(m_dlg);
  SaveScreenshot(m_dlg, L"dldlg_complete");

  // What the statistics service was told, field by field: the start (download event 0 with
  // nothing downloaded yet), the pixel of a download without the game hall, and the success
  // with its size in KiB and one download time in minutes for both "from" and "dltime".
  EXPECT_NE("", WaitForStatistics("action=0&tg=0&game=GUID&mid=MID&ver=VER"));
  EXPECT_NE("", WaitForStatistics("action=dlsuccess&name=GUID&from=(\\d+)&mid=MID&ver=VER&"
                                  "dlsizepct=100&dlsize=3072&dltime=\\1&"));
  EXPECT_EQ(1, norr_test::RequestCount(L"/static/a/161.3002.gif"));
}

TEST_F(DLDlgTest, PauseThenContinueResumesFromThePartialFile) {
  WriteStateFile(DirLine(m_dir));
  SetServerDefaults(L"rate=40000");
  ASSERT_TRUE(Open());
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return GetTaskDownloadedSize(Query(m_dlg.m_nGameTaskId)) > 400000; },
                        kDownloadTimeoutMs));
  Command(m_dlg, kIdPause);
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  EXPECT_EQ(L"速度：0.0KB/s", m_dlg.m_txtSpeed.GetText());
  // Download event 1 with the percentage reached (about 13 of 100).
  const std::string paused = WaitForStatistics(DownloadEventPattern(1));
  ASSERT_NE("", paused);
  EXPECT_GE(std::stoi(paused.substr(7)), 12);
  const std::string stopped = "task " + std::to_string(m_dlg.m_nGameTaskId) + ": stopped";
  ASSERT_TRUE(PumpUntil([&] { return EngineLogHas(stopped); }));
  EXPECT_TRUE(norr_test::FileExists(m_target + L".P2P"));
  EXPECT_FALSE(norr_test::FileExists(m_target));
  SaveScreenshot(m_dlg, L"dldlg_paused");

  // A new window on the same state file comes up Partial behind Continue.
  m_dlg.DestroyWindow();
  SetServerDefaults(L"");
  ClearEngineLog();
  ASSERT_TRUE(Open());
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  EXPECT_EQ(m_dir, m_dlg.m_strDir);
  EXPECT_GT(m_dlg.m_nGameTaskId, 0) << "the resumed task exists, stopped";
  EXPECT_FALSE(m_dlg.m_pHallCheck->IsEnabled());
  // The stopped task learns what the partial file holds from its map.
  EXPECT_TRUE(PumpUntil([&] {
    m_dlg.RefreshProgress();
    return m_dlg.m_progress.GetPos() > 0;
  }));
  SaveScreenshot(m_dlg, L"dldlg_partial_at_start");

  Command(m_dlg, kIdContinue);
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));
  ASSERT_TRUE(WaitForInstall());
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
  // The engine went on from what the partial file held.
  const std::string started = "task " + std::to_string(m_dlg.m_nGameTaskId) + ": started, ";
  bool bResumed = false;
  for (const std::string& line : EngineLog()) {
    const size_t at = line.find(started);
    if (at != std::string::npos) bResumed = std::stoull(line.substr(at + started.size())) >= 400000;
  }
  EXPECT_TRUE(bResumed);
}

TEST_F(DLDlgTest, StartInADirectoryThatCannotBeMadeShowsTheRightsPromptAndStaysReady) {
  // A folder below a file can never be made.
  ASSERT_TRUE(norr_test::WriteFileBytes(m_dir + L"a-file", "x"));
  const std::wstring impossible = m_dir + L"a-file\\games\\";
  WriteStateFile(DirLine(impossible));
  ASSERT_TRUE(Open());
  ASSERT_EQ(impossible, m_dlg.m_strDir);
  std::wstring message;
  DownloadWindowSeams seams = m_dlg.GetSeams();
  seams.runPrompt = [&](CPromptWindow* pPrompt) {
    CDirErrDlg* pDirErr = dynamic_cast<CDirErrDlg*>(pPrompt);
    if (pDirErr) message = pDirErr->GetMessageText();
    return 0;  // closed: give up
  };
  m_dlg.SetSeams(seams);
  Command(m_dlg, kIdStart);
  EXPECT_EQ(L"所选目录没有读写权限，请您重新选择目录!", message);
  EXPECT_EQ(kActionStart, VisibleActionButton(m_dlg));
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);
  EXPECT_TRUE(m_dlg.m_pHallCheck->IsEnabled());
}

// The engine keeps "setup.exe.P2P.map" beside the installer and opens no path over 259
// characters: a folder where it does not fit is refused at Start with its own message; one
// where it just fits downloads to the end.
TEST_F(DLDlgTest, FolderTooLongForTheEnginesFilesIsRefusedAtStart) {
  const size_t kLongestFitting = 259 - std::wstring(L"setup.exe.P2P.map").size();
  for (size_t nDirChars : {kLongestFitting + 1, kLongestFitting}) {
    const bool bFits = nDirChars == kLongestFitting;
    std::wstring dir = m_dir + (bFits ? L"fits" : L"long");
    while (dir.size() + 42 < nDirChars - 1) dir += L"\\" + std::wstring(40, L'd');
    dir += L'\\';
    dir.resize(nDirChars - 1, L'e');
    dir += L'\\';
    WriteStateFile(DirLine(dir));
    CDLDlg dlg;
    ASSERT_TRUE(OpenWindow(&dlg));
    ASSERT_EQ(dir, dlg.m_strDir);
    std::vector<std::wstring> messages;
    DownloadWindowSeams seams = dlg.GetSeams();
    seams.runPrompt = [&](CPromptWindow* pPrompt) {
      if (dynamic_cast<CInstallGameDlg*>(pPrompt)) return 0;  // the end of the download
      CDirErrDlg* pDirErr = dynamic_cast<CDirErrDlg*>(pPrompt);
      messages.push_back(pDirErr ? pDirErr->GetMessageText() : L"another prompt");
      return 0;  // closed: give up
    };
    dlg.SetSeams(seams);
    Command(dlg, kIdStart);
    if (bFits) {
      EXPECT_TRUE(PumpUntil([&] { return VisibleActionButton(dlg) == kActionInstall; }, kDownloadTimeoutMs))
          << "a folder of " << nDirChars << " characters";
      EXPECT_EQ(kSize, FileSize(dir + L"setup.exe"));
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(std::vector<std::wstring>{L"所选目录的路径太长，无法保存游戏文件，请您选择路径较短的目录!"}, messages);
      EXPECT_EQ(kActionStart, VisibleActionButton(dlg));
      EXPECT_EQ(-1, dlg.m_nGameTaskId);
    }
    dlg.PauseDownload();
  }
}

// A user named in Chinese, whose profile folder (and with it the temporary folder, where the
// engine library and the state file live) has that name, saving into a Chinese folder.
TEST_F(DLDlgTest, ChineseUserAndSaveFolderDownloadToTheEnd) {
  const std::wstring profile = L"C:\\users\\张小明";
  std::wstring temp = profile;
  for (const wchar_t* pszPart : {L"", L"\\AppData", L"\\Local", L"\\Temp"}) {
    temp += pszPart;
    CreateDirectoryW(temp.c_str(), nullptr);
  }
  ASSERT_TRUE(DirectoryExists(temp));
  DWORD nExit = norr_test::kChildNotEnded;
  {
    CScopedEnvironment tmp(L"TMP", temp), tempVar(L"TEMP", temp), home(L"USERPROFILE", profile),
        user(L"USERNAME", L"张小明");
    norr_test::CChildRole child("NORR_DLDLG_ROLE", "chinese", L"DLDlgChineseUserChild.DISABLED_Run");
    ASSERT_TRUE(child.Started());
    nExit = child.WaitExit(2 * kDownloadTimeoutMs);
  }
  EXPECT_EQ(0u, nExit) << "see ChineseUserExit";
}

TEST_F(DLDlgTest, CommandsWithANotificationCodeAreIgnored) {
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  SendMessageW(m_dlg, WM_COMMAND, MAKEWPARAM(kIdStart, 1), 0);
  SendMessageW(m_dlg, WM_COMMAND, MAKEWPARAM(kIdMinimize, BN_CLICKED + 1), 0);
  EXPECT_EQ(kActionStart, VisibleActionButton(m_dlg));
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);
  EXPECT_FALSE(IsIconic(m_dlg));
}

// A partial download whose check box stayed ticked resumes the Harbel task too, unless
// another copy already holds the name that says it does.
TEST_F(DLDlgTest, PartialWithTheBoxTickedCreatesTheHarbelTaskOnlyWithoutTheMutex) {
  ASSERT_TRUE(LoadConfigWithHarbelLink());
  ASSERT_TRUE(norr_test::WriteFileBytes(m_target + L".P2P", "partial"));
  for (bool bHeldElsewhere : {true, false}) {
    SCOPED_TRACE(bHeldElsewhere);
    HANDLE hOther = bHeldElsewhere
        ? CreateMutexW(nullptr, FALSE, L"harbeldownloading_{A03F475F-E78A-417c-A732-0FEE9196F0FB}")
        : nullptr;
    WriteStateFile(DirLine(m_dir) + L"IsHarbelDownLoad=1\r\n");
    CDLDlg dlg;
    ASSERT_TRUE(OpenWindow(&dlg));
    EXPECT_EQ(kActionContinue, VisibleActionButton(dlg));
    EXPECT_EQ(1, dlg.m_pHallCheck->GetCheck());
    EXPECT_TRUE(dlg.m_pHallCheck->IsEnabled()) << "one of the two hall signs: the box stays usable";
    EXPECT_GT(dlg.m_nGameTaskId, 0);
    if (bHeldElsewhere) {
      EXPECT_EQ(-1, dlg.m_nHarbelTaskId);
    } else {
      EXPECT_GT(dlg.m_nHarbelTaskId, 0);
    }
    dlg.DestroyWindow();
    if (hOther) CloseHandle(hOther);
  }
  DeleteFileW((m_target + L".P2P").c_str());
}

TEST_F(DLDlgTest, ContinueFromTheGameHallNoticeWithoutAGameHallShowsTheGameDownload) {
  // The game hall held the download once, but it is not installed any more.
  for (const wchar_t* suffix : {L".td", L".td.cfg", L".P2P"})
    ASSERT_TRUE(norr_test::WriteFileBytes(m_target + suffix, "partial"));
  WriteStateFile(DirLine(m_dir) + L"IsHarbelDownLoad=1\r\n");
  ASSERT_TRUE(Open());
  ASSERT_TRUE(m_dlg.m_txtHallNotice.IsVisible());
  ASSERT_FALSE(m_dlg.m_progress.IsVisible());
  Command(m_dlg, kIdContinue);
  EXPECT_GT(m_dlg.m_nGameTaskId, 0);
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));
  EXPECT_TRUE(m_dlg.m_btnPause.IsEnabled());
  EXPECT_FALSE(m_dlg.m_txtHallNotice.IsVisible()) << "the notice gives way to the download";
  EXPECT_TRUE(m_dlg.m_progress.IsVisible());
  ASSERT_TRUE(WaitForInstall());
  for (const wchar_t* suffix : {L".td", L".td.cfg"}) DeleteFileW((m_target + suffix).c_str());
}

TEST_F(DLDlgTest, GameHallInstallerGoneBeforeItRunsLeavesAWayOnToTheGame) {
  ASSERT_TRUE(LoadConfigWithHarbelLink());
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  Command(m_dlg, kIdStart);
  ASSERT_GT(m_dlg.m_nHarbelTaskId, 0);
  // The poll is held while the game hall's installer finishes and is taken away (a virus
  // scanner, a cleaner), then sees the task's end.
  KillTimer(m_dlg.m_hWnd, kTimerPoll);
  ASSERT_TRUE(PumpUntil([&] { return GetTaskState(Query(m_dlg.m_nHarbelTaskId)) == kTaskStateFinished; },
                        kDownloadTimeoutMs));
  ASSERT_TRUE(DeleteFileW(m_dlg.GetHarbelInstallerPath().c_str()));
  m_dlg.OnHarbelTaskEnded();
  EXPECT_EQ(1, m_nPrompts) << "the failure prompt";
  ASSERT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  EXPECT_TRUE(m_dlg.m_btnContinue.IsEnabled());
  Command(m_dlg, kIdContinue);
  EXPECT_GT(m_dlg.m_nGameTaskId, 0);
  ASSERT_TRUE(WaitForInstall()) << "Continue downloads the game itself";
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
}

TEST_F(DLDlgTest, ContinueWithOnlyTheHarbelPartialFileStartsTheGameTask) {
  ASSERT_TRUE(norr_test::WriteFileBytes(m_target + L".P2P", "partial"));
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  ASSERT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  DeleteFileW((m_target + L".P2P").c_str());
  const std::wstring harbelPartial =
      m_dlg.GetHarbelInstallerPath() + L".p2p";
  ASSERT_TRUE(norr_test::WriteFileBytes(harbelPartial, "x"));
  const int game = m_dlg.m_nGameTaskId;
  Command(m_dlg, kIdContinue);
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));
  EXPECT_EQ(game, m_dlg.m_nGameTaskId) << "the existing task is started, not a new one";
  EXPECT_EQ(0, m_nPrompts);
  ASSERT_TRUE(WaitForInstall());
  DeleteFileW(harbelPartial.c_str());

  // Neither partial file: the damaged-file prompt, and its answer 2 downloads anew.
  m_dlg.m_pInstallerHold.reset();  // as once the installer was started
  ASSERT_TRUE(DeleteFileW(m_target.c_str()));
  m_dlg.ShowActionButton(kActionContinue);
  m_nPromptAnswer = 2;
  Command(m_dlg, kIdContinue);
  EXPECT_EQ(1, m_nPrompts);
  EXPECT_GT(m_dlg.m_nGameTaskId, game);
  EXPECT_TRUE(WaitForInstall());
}

class CompleteAtCreationTest : public DLDlgTest, public testing::WithParamInterface<bool> {};

TEST_P(CompleteAtCreationTest, ShowsInstallAndTheFullSize) {
  const bool bBox = GetParam();
  ASSERT_TRUE(norr_test::WriteFileBytes(m_target, norr_test::ServerGet(InstallerPath())));
  WriteStateFile(DirLine(m_dir) + (bBox ? L"DlHarbel=1\r\n" : L"DlHarbel=0\r\n"));
  ASSERT_TRUE(Open());
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg));
  EXPECT_EQ(100, m_dlg.m_progress.GetPos());
  const uint64_t total = kSize + (bBox ? 10485760 : 0);
  EXPECT_EQ(FormatSizePair(total, total), m_dlg.m_progress.GetText());
  EXPECT_EQ(bBox ? 1 : 0, m_dlg.m_pHallCheck->GetCheck());
  EXPECT_FALSE(m_dlg.m_pHallCheck->IsEnabled());
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);
  SaveScreenshot(m_dlg, bBox ? L"dldlg_complete_at_start_box" : L"dldlg_complete_at_start");
}

INSTANTIATE_TEST_SUITE_P(Box, CompleteAtCreationTest, testing::Bool());

TEST_F(DLDlgTest, StartOverAWrongFileReplacesItWithTheRightBytes) {
  // Right size, wrong bytes: the verified download must replace it, not trust or extend it.
  ASSERT_TRUE(norr_test::WriteFileBytes(m_target, std::string(kSize, 'x')));
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  EXPECT_EQ(kActionStart, VisibleActionButton(m_dlg)) << "a wrong file at creation is no download";
  ASSERT_TRUE(norr_test::WriteFileBytes(m_target, std::string(kSize, 'x')));
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(WaitForInstall());
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
  EXPECT_FALSE(EngineLogHas("b7=1")) << "the task comes from the engine link";
}

bool HasAction(const std::string& action) {
  for (const std::string& q : StatisticsQueries())
    if (q.find("action=" + action) != std::string::npos) return true;
  return false;
}

TEST_F(DLDlgTest, StaleFileUnderAnInstallerOverFiftyMebibytesIsReplacedAndPassesItsCheck) {
  // "GameMd5" of a file over 50 MiB is the digest of its last 50 MiB; the engine must never
  // be asked to check the whole file against it.
  const uint64_t kLarge = 60 * 1048576;
  const struct {
    const char* name;
    uint64_t nGameSize;  // another than the served size turns the checks off (safecheck 0)
  } cases[] = {{"sizes agree", kLarge}, {"size contradicted", kLarge + 1048576}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowConfig wc;
    wc.nSize = kLarge;
    wc.nGameSize = c.nGameSize;
    ASSERT_TRUE(LoadOwnConfig(wc));
    ASSERT_EQ(kLarge, GetDownloaderConfig().GetExpectedGameSize());
    ClearEngineLog();
    WriteStateFile(DirLine(m_dir));
    ASSERT_TRUE(Open(100));
    ASSERT_EQ(kActionStart, VisibleActionButton(m_dlg));
    // An old version of the installer under the same name (after the window opened: with the
    // checks off the resume check would trust any file there).
    ASSERT_TRUE(norr_test::WriteFileBytes(m_target, std::string(1048576, 'o')));
    Command(m_dlg, kIdStart);
    const int first = m_dlg.m_nGameTaskId;
    ASSERT_TRUE(WaitForInstall());
    EXPECT_EQ(kLarge, FileSize(m_target));
    EXPECT_EQ(PublishedMd5(), FileMd5(m_target));
    EXPECT_EQ(first, m_dlg.m_nGameTaskId) << "fetched once: no second task";
    EXPECT_EQ(0, m_nPrompts) << "no failure prompt";
    EXPECT_TRUE(PumpUntil([] { return HasAction("dlsuccess"); }));
    EXPECT_FALSE(EngineLogHas("h1=")) << "no digest reaches the engine";
    m_dlg.DestroyWindow();
    DeleteFileW(m_target.c_str());
  }
}

TEST_F(DLDlgTest, WithoutAPublishedDigestTheSizeAloneDecidesEverywhere) {
  // safecheck "1" and no "GameMd5": resume, Start and completion all take a file of the right
  // size; none of them may compare a digest with nothing.
  WindowConfig wc;
  wc.nSize = kSize;
  wc.bNoGameMd5 = true;
  ASSERT_TRUE(LoadOwnConfig(wc));
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(WaitForInstall());
  EXPECT_EQ(0, m_nPrompts) << "no file check failure at completion";
  EXPECT_NE("", WaitForStatistics("action=dlsuccess&.*"));
  m_dlg.DestroyWindow();

  // The next window finds it complete; Start over it (the file put back after the window
  // opened) keeps it and shows Install without a download.
  ASSERT_TRUE(Open());
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg)) << "the resume check takes it";
  m_dlg.DestroyWindow();
  WriteStateFile(DirLine(m_dir));
  const std::string bytes = norr_test::ReadFileBytes(m_target);
  DeleteFileW(m_target.c_str());
  ASSERT_TRUE(Open());
  ASSERT_EQ(kActionStart, VisibleActionButton(m_dlg));
  ASSERT_TRUE(norr_test::WriteFileBytes(m_target, bytes));
  const int nTaskBefore = m_dlg.m_nGameTaskId;
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(WaitForFileCheck(m_dlg));
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg)) << "Start takes it too";
  EXPECT_EQ(nTaskBefore, m_dlg.m_nGameTaskId) << "nothing downloaded again";
  EXPECT_TRUE(norr_test::FileExists(m_target));
}

TEST_F(DLDlgTest, OfflineStopsBothTasksAndOnlyTheGameTaskComesBack) {
  ASSERT_TRUE(LoadConfigWithHarbelLink(L"?stall=1"));
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  g_bOnline = false;
  Command(m_dlg, kIdStart);
  const int harbel = m_dlg.m_nHarbelTaskId;
  ASSERT_GT(harbel, 0);
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);
  EXPECT_FALSE(m_dlg.m_btnPause.IsEnabled());
  ASSERT_TRUE(PumpUntil([&] { return EngineLogHas("task " + std::to_string(harbel) + ": stopped"); }));
  // The network wait looks a few times and finds it still down.
  ASSERT_TRUE(PumpTimerTicks(m_dlg, kTimerNetworkWait, 3));
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId) << "nothing comes back while offline";

  g_bOnline = true;
  ASSERT_TRUE(PumpUntil([&] { return m_dlg.m_nGameTaskId > 0; }));
  EXPECT_EQ(harbel, m_dlg.m_nHarbelTaskId) << "the Harbel task is not recreated";
  EXPECT_TRUE(m_dlg.m_btnPause.IsEnabled()) << "the game download can be paused";
  // Only the game task runs now: it is the one watched, so its end is seen, and its size is
  // not written as the game hall installer's.
  SaveHarbelSize(12345);
  ASSERT_TRUE(WaitForInstall());
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
  EXPECT_EQ(12345u, LoadHarbelSize());

}

TEST_F(DLDlgTest, StalledHarbelDownloadGivesWayToTheGameTaskWhichIsWatchedToItsEnd) {
  ASSERT_TRUE(LoadConfigWithHarbelLink(L"?stall=1"));
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open(20));  // the Harbel poll ticks every 2 ms: a stall within a second or so
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  Command(m_dlg, kIdStart);
  ASSERT_GT(m_dlg.m_nHarbelTaskId, 0);
  ASSERT_TRUE(PumpUntil([&] { return m_dlg.m_nGameTaskId > 0; })) << "the stall restart";
  const int game = m_dlg.m_nGameTaskId;
  SaveHarbelSize(12345);
  ASSERT_TRUE(WaitForInstall());
  EXPECT_EQ(game, m_dlg.m_nGameTaskId) << "no further restarts over a running download";
  EXPECT_EQ(0, m_nPrompts);
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
  EXPECT_EQ(12345u, LoadHarbelSize()) << "the game's size is no Harbel size";
}

TEST_F(DLDlgTest, FourthStallGivesUpAfterThreeRestarts) {
  WriteStateFile(DirLine(m_dir));
  SetServerDefaults(L"stall=1");
  ASSERT_TRUE(Open(5));  // 91 silent ticks take half a second
  Command(m_dlg, kIdStart);
  std::set<int> ids = {m_dlg.m_nGameTaskId};
  ASSERT_TRUE(PumpUntil([&] {
    ids.insert(m_dlg.m_nGameTaskId);
    return m_nPrompts > 0;
  }, 60000));
  EXPECT_EQ(4u, ids.size()) << "the first task and three restarts";
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  const int last = m_dlg.m_nGameTaskId;
  // Its own ticks are the window's slowest timer: every other one has fired meanwhile.
  ASSERT_TRUE(PumpTimerTicks(m_dlg, SOM_TICK_TIMER, 3));
  EXPECT_EQ(last, m_dlg.m_nGameTaskId) << "nothing restarts after giving up";
  EXPECT_EQ(1, m_nPrompts);
  EXPECT_EQ(0u, g_pollCounters.nStallRestarts);
  // Behind the earlier reports, which the stalling server keeps for their time-outs.
  EXPECT_NE("", WaitForStatistics(DownloadEventPattern(4), 60000)) << "download event 4";
}

TEST_F(DLDlgTest, FailedTasksAlternateBetweenASilentRetryAndThePrompt) {
  const struct {
    const wchar_t* faults;
    uint8_t state;
  } cases[] = {
      {L"status=404", kTaskStateSourceFailed},
      {L"", kTaskStateLocalFailed},  // the served bytes change: the MD5 of the link fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    g_pollCounters = PollCounters();
    m_nPrompts = 0;
    WriteStateFile(DirLine(m_dir));
    if (*c.faults) SetServerDefaults(c.faults);
    else norr_test::ServerGet(L"/_ctl/mutate?path=" + InstallerPath());
    ASSERT_TRUE(Open(100));
    Command(m_dlg, kIdStart);
    const int first = m_dlg.m_nGameTaskId;
    ASSERT_TRUE(PumpUntil([&] { return m_nPrompts > 0; }, 120000));
    EXPECT_EQ(c.state, GetTaskState(Query(m_dlg.m_nGameTaskId)));
    EXPECT_EQ(first + 1, m_dlg.m_nGameTaskId) << "one silent retry before the prompt";
    EXPECT_EQ(0, g_pollCounters.bGameRetryUsed);
    // Download events 6 (sources failed) and 5 (local failure) share one shape.
    EXPECT_NE("", WaitForStatistics(DownloadEventPattern(c.state == kTaskStateSourceFailed ? 6 : 5)));
    // The next failure is retried silently again. Continue finds a partial file, or, when
    // not a byte came (the engine removed its empty partial file), simply starts again:
    // nothing was damaged, so no prompt asks about it.
    const int nPromptsBefore = m_nPrompts;
    m_nPromptAnswer = 2;
    Command(m_dlg, kIdContinue);
    EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));
    if (c.state == kTaskStateSourceFailed) {
      EXPECT_EQ(nPromptsBefore, m_nPrompts) << "no damaged-file prompt before the first byte";
    }
    ASSERT_TRUE(PumpUntil([&] { return g_pollCounters.bGameRetryUsed == 1; }, 60000));
    m_nPromptAnswer = 0;
    m_dlg.PauseDownload();
    m_dlg.DestroyWindow();
    SetServerDefaults(L"");
    norr_test::ServerGet(L"/_ctl/reset");
    DeleteFileW((m_target + L".P2P").c_str());
  }
}

TEST_F(DLDlgTest, AnEngineCheckLongerThanTheStallPeriodEndsInTheInstallPrompt) {
  // The engine reads the finished file back at 1 MiB/s (3 s), while 91 silent polls of 20 ms
  // make a stall after 1.8 s: the check must count as busy, not as silence.
  const uint32_t nPace = 1048576;
  GetDownloadManager().SetOption(121, &nPace, sizeof nPace);
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open(20));
  Command(m_dlg, kIdStart);
  const int nTask = m_dlg.m_nGameTaskId;
  bool bShot = false;
  ASSERT_TRUE(PumpUntil(
      [&] {
        const std::wstring speed = m_dlg.m_txtSpeed.GetText();
        if (speed.rfind(L"正在校验文件 ", 0) == 0) {
          if (!bShot && speed != L"正在校验文件 0%") {
            bShot = true;
            PumpFor(200);  // painted and on screen (the check changes it every poll)
            SaveScreenshot(m_dlg, L"dldlg_engine_checking");
          }
        }
        return VisibleActionButton(m_dlg) == kActionInstall;
      },
      kDownloadTimeoutMs));
  const uint32_t nUnpaced = 0;
  GetDownloadManager().SetOption(121, &nUnpaced, sizeof nUnpaced);
  EXPECT_TRUE(bShot) << "the window showed the engine's check with its progress";
  EXPECT_EQ(nTask, m_dlg.m_nGameTaskId) << "the task was never restarted";
  EXPECT_EQ(0u, g_pollCounters.nStallRestarts);
  EXPECT_EQ(0, m_nPrompts) << "no failure prompt";
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
}

TEST_F(DLDlgTest, AFinishedFileThatNeverAppearsIsToldAndCanBeFetchedAgain) {
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open(20));
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(WaitForInstall());
  const int nTask = m_dlg.m_nGameTaskId;
  // The engine reported the task finished, but an antivirus took the file away.
  m_dlg.m_pInstallerHold.reset();
  ASSERT_TRUE(DeleteFileW(m_target.c_str()));
  m_dlg.ShowActionButton(kActionPause);
  // The prompt runs its own loop here, answered with a click.
  DownloadWindowSeams seams = m_dlg.GetSeams();
  seams.runPrompt = nullptr;
  m_dlg.SetSeams(seams);
  {
    norr_test::CPromptAnswerer answerer(m_dlg, L"dldlg_file_missing_prompt", 101);
    m_dlg.OnGameTaskEnded();
    ASSERT_TRUE(PumpUntil([&] { return answerer.Answered(); })) << "the wait ends with a prompt";
    EXPECT_EQ(kFileMissingMessage, answerer.Seen().text);
    EXPECT_TRUE(answerer.Seen().bClicked);
  }
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg)) << "paused, not downloading";
  EXPECT_EQ(FormatSizePair(0, kSize), m_dlg.m_progress.GetText()) << "what is on disk";
  EXPECT_EQ(0, m_dlg.m_progress.GetPos());
  EXPECT_EQ(nTask, m_dlg.m_nGameTaskId);

  // Continue: the fetched bytes are gone, so it asks; 重新下载 fetches the file again.
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  {
    norr_test::CPromptAnswerer answerer(m_dlg, L"", 102);
    Command(m_dlg, kIdContinue);
    ASSERT_TRUE(answerer.Answered());
    EXPECT_EQ(kFileDamagedMessage, answerer.Seen().text);
    EXPECT_TRUE(answerer.Seen().bClicked);
  }
  EXPECT_GT(m_dlg.m_nGameTaskId, nTask);
  seams.runPrompt = [](CPromptWindow*) { return 0; };  // the install prompt, closed
  m_dlg.SetSeams(seams);
  ASSERT_TRUE(WaitForInstall());
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
}

TEST_F(DLDlgTest, ContinueAfterAPauseThatLostTheRaceWithTheRenameKeepsTheFinishedFile) {
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(WaitForInstall());
  const int nTask = m_dlg.m_nGameTaskId;
  const int nFetches = norr_test::RequestCount(InstallerPath());
  // The pause came as the engine renamed its file: Continue is shown over a complete file and
  // no partial one.
  m_dlg.m_pInstallerHold.reset();
  m_dlg.PauseDownload();
  ASSERT_FALSE(norr_test::FileExists(m_target + L".P2P"));
  ASSERT_TRUE(norr_test::FileExists(m_target));
  Command(m_dlg, kIdContinue);
  ASSERT_TRUE(WaitForInstall());
  ASSERT_TRUE(PumpPostedSoFar());
  EXPECT_EQ(0, m_nPrompts) << "no damaged-file prompt";
  EXPECT_EQ(nTask, m_dlg.m_nGameTaskId) << "no new download";
  EXPECT_EQ(nFetches, norr_test::RequestCount(InstallerPath()));
  EXPECT_EQ(ServedMd5(), FileMd5(m_target));
}

TEST_F(DLDlgTest, PauseOrContinueDuringTheNetworkWaitIsNotUndoneWhenTheNetworkReturns) {
  for (bool bContinue : {false, true}) {
    SCOPED_TRACE(bContinue ? "continue" : "pause");
    WriteStateFile(DirLine(m_dir));
    SetServerDefaults(L"stall=1");
    g_bOnline = false;
    ASSERT_TRUE(Open());
    Command(m_dlg, kIdStart);
    ASSERT_TRUE(PumpTimerTicks(m_dlg, kTimerNetworkWait, 2)) << "offline: the window waits";
    Command(m_dlg, kIdPause);
    ASSERT_EQ(kActionContinue, VisibleActionButton(m_dlg));
    if (bContinue) {
      SetServerDefaults(L"");
      Command(m_dlg, kIdContinue);
      ASSERT_EQ(kActionPause, VisibleActionButton(m_dlg));
    }
    const int nTask = m_dlg.m_nGameTaskId;
    g_bOnline = true;
    // Its own ticks are the window's slowest timer: a network wait left running has fired.
    ASSERT_TRUE(PumpTimerTicks(m_dlg, SOM_TICK_TIMER, 3));
    EXPECT_EQ(nTask, m_dlg.m_nGameTaskId) << "the task was replaced";
    if (bContinue) {
      ASSERT_TRUE(WaitForInstall());
      EXPECT_EQ(nTask, m_dlg.m_nGameTaskId);
    } else {
      EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg)) << "the download restarted itself";
      EXPECT_NE(GetTaskState(Query(nTask)), kTaskStateFinished);
    }
    EXPECT_EQ(0, m_nPrompts);
    m_dlg.PauseDownload();
    m_dlg.DestroyWindow();
    SetServerDefaults(L"");
    DeleteFileW(m_target.c_str());
    DeleteFileW((m_target + L".P2P").c_str());
  }
}

TEST_F(DLDlgTest, ANetworkThatStaysDownEndsTheWaitWithAPrompt) {
  WriteStateFile(DirLine(m_dir));
  SetServerDefaults(L"stall=1");
  g_bOnline = false;
  ASSERT_TRUE(Open(10));
  DownloadWindowSeams seams = m_dlg.GetSeams();
  seams.runPrompt = nullptr;  // its own loop, answered with a click
  m_dlg.SetSeams(seams);
  {
    norr_test::CPromptAnswerer answerer(m_dlg, L"dldlg_network_down_prompt", 101);
    Command(m_dlg, kIdStart);
    ASSERT_TRUE(PumpUntil([&] { return answerer.Answered(); })) << "the wait has an end";
    EXPECT_EQ(kNetworkDownMessage, answerer.Seen().text);
    EXPECT_TRUE(answerer.Seen().bClicked);
  }
  ASSERT_TRUE(PumpUntil([&] { return norr_test::FindOwnedPopup(m_dlg) == nullptr; }));
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  const int nTask = m_dlg.m_nGameTaskId;
  g_bOnline = true;
  ASSERT_TRUE(PumpTimerTicks(m_dlg, SOM_TICK_TIMER, 3));
  EXPECT_EQ(nTask, m_dlg.m_nGameTaskId) << "paused stays paused";
  EXPECT_EQ(0, m_nPrompts) << "no other prompt";
}

TEST_F(DLDlgTest, TheGameHallInstallersSizeIsSavedOnlyOnceItsTaskKnowsIt) {
  ASSERT_TRUE(LoadConfigWithHarbelLink(L"?hold=harbel"));
  WriteStateFile(DirLine(m_dir));
  ASSERT_TRUE(Open());
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  SaveHarbelSize(12345);
  Command(m_dlg, kIdStart);
  ASSERT_GT(m_dlg.m_nHarbelTaskId, 0);
  // The server holds its answer: the task knows no size while the poll ticks.
  ASSERT_TRUE(PumpUntil([] { return norr_test::RequestCount(L"/_gen/1048576/HarbelSetup.exe") > 0; }));
  ASSERT_TRUE(PumpTimerTicks(m_dlg, kTimerPoll, 10));
  EXPECT_EQ(0u, GetTaskTotalSize(Query(m_dlg.m_nHarbelTaskId)));
  EXPECT_EQ(12345u, LoadHarbelSize()) << "the game's size is no Harbel size";
  norr_test::ServerGet(L"/_ctl/release?name=harbel");
  EXPECT_TRUE(PumpUntil([] { return LoadHarbelSize() == 1048576u; }));
}

}  // namespace
