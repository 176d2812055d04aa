// The game hall hand-off on the real download window, with the stand-ins of tests/partners:
// a game hall that notes how it was started and an installer, served by the loopback server
// and downloaded by our engine, that installs and registers a newer one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "dl_dlg_fixture.h"
#include "dialogs/install_game_dlg.h"
#include "dialogs/prompt_texts.h"
#include "dialogs/prompt_window.h"
#include "download/file_checks.h"
#include "framework/shell_start.h"
#include "game_hall_test_support.h"
#include "support/prompt_answerer.h"
#include "standin_files.h"
#include "state/settings.h"
#include "state/state_file.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;
using namespace norr_test;

const wchar_t kInstallerName[] = L"NorrGameSetup.exe";
const wchar_t kHarbelMutex[] = L"harbeldownloading_{A03F475F-E78A-417c-A732-0FEE9196F0FB}";
const wchar_t kHolderReady[] = L"NorrTestMutexHolderReady";
const wchar_t kHolderEnd[] = L"NorrTestMutexHolderEnd";
// The identity of the test program (tests/config/downloader_config_test.rc): game 42.
const wchar_t kGameNumber[] = L"42";

enum ChildExit { kChildNoWindow = 20, kChildNoStart = 21, kChildNoQuit = 22 };

// The stand-in installer is unsigned: the document gives its SHA-256 unless told not to.
WindowConfig Config(bool bHarbelSha256 = true) {
  WindowConfig wc;
  wc.harbelLink = ServerUrl(std::wstring(L"/") + kInstallerName);
  if (bHarbelSha256) {
    const std::string sha256 =
        norr::FileSha256Hex(StandInPath(L"hall_installer_3_4_0_1.exe").c_str());
    wc.harbelSha256 = std::wstring(sha256.begin(), sha256.end());
  }
  return wc;
}

std::wstring StateLine(const std::wstring& dir, const wchar_t* pszExtra = L"") {
  return StateWithDir(dir) + pszExtra;
}

bool NoPrompt(CDLDlg& dlg) {
  DownloadWindowSeams seams = dlg.GetSeams();
  seams.runPrompt = [](CPromptWindow*) { return 0; };
  dlg.SetSeams(seams);
  return true;
}

// ---- Child roles ---------------------------------------------------------------------------

// The downloader as a program: the window and its message loop; the exit code is the quit's.
int RunStartRole() {
  CDLDlg dlg;
  if (!OpenWindow(&dlg) || !NoPrompt(dlg)) return kChildNoWindow;
  if (VisibleActionButton(dlg) != kActionStart) return kChildNoStart;
  Command(dlg, kIdStart);
  const DWORD start = GetTickCount();
  MSG msg;
  while (GetTickCount() - start < 60000) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return kChildNoQuit;
}

// Another process holding the Harbel download's mutex.
int RunMutexHolderRole() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kHarbelMutex);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kHolderReady);
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, kHolderEnd);
  SetEvent(ready);
  WaitForSingleObject(end, 120000);
  CloseHandle(mutex);
  return 0;
}

TEST(DLDlgHallChild, DISABLED_Run) {
  const char* role = getenv("NORR_DLDLG_ROLE");
  ASSERT_TRUE(role) << "runs only as a child of the game hall tests";
  const std::string r = role;
  if (r == "hold-mutex") std::exit(RunMutexHolderRole());
  if (!LoadConfig(Config())) std::exit(kChildNoWindow);
  std::exit(RunStartRole());
}

// ---- Parent -------------------------------------------------------------------------------

class DLDlgHallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (getenv("NORR_DLDLG_ROLE")) return;
    // The loopback server serves the installer stand-in from its root.
    CopyFileW(StandInPath(L"hall_installer_3_4_0_1.exe").c_str(),
              (UnixToWinePath(NORR_DLDLG_SERVER_ROOT) + L"\\" + kInstallerName).c_str(), FALSE);
  }

  void SetUp() override {
    ASSERT_TRUE(LoadConfig(Config()));
    m_pState.reset(new CGameHallFixtureState());
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    m_temp = temp;
    for (const wchar_t* leftover : {L"NorrGameSetup.exe", L"NorrGameSetup.exe.p2p",
                                    L"NorrGameSetup.exe.P2P", L"NorrGameSetup.exe.P2P.map",
                                    L"hall_installer.log.txt", L"NorrGameHall\\NorrGame.exe",
                                    L"NorrGameHall\\NorrGame.launches.txt"})
      DeleteFileW((m_temp + leftover).c_str());
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = MakeSaveDir(std::wstring(name.begin(), name.end()));
    m_hallDir = FreshFolder(std::wstring(name.begin(), name.end()));
    ClearEngineLog();
  }

  void TearDown() override {
    if (m_dlg.IsWindow()) {
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
    m_pState.reset();
  }

  bool Open() { return OpenWindow(&m_dlg) && NoPrompt(m_dlg); }
  std::wstring Target() const { return m_dir + L"setup.exe"; }

  PROCESS_INFORMATION Spawn(const char* role) {
    SetEnvironmentVariableA("NORR_DLDLG_ROLE", role);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=DLDlgHallChild.DISABLED_Run";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA("NORR_DLDLG_ROLE", nullptr);
    return pi;
  }

  static DWORD WaitExit(PROCESS_INFORMATION pi, DWORD dwMs = 120000) {
    DWORD code = 999;
    if (WaitForSingleObject(pi.hProcess, dwMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  // The game hall in `dir` was started once for this download: its command line ends with the
  // hand-off parameters and it ran in its own folder.
  void ExpectHandedOver(const std::wstring& hallDir) {
    const std::vector<GameHallStart> starts = WaitForGameHallStarts(hallDir, 1);
    ASSERT_EQ(1u, starts.size());
    const std::wstring expected = L"/wtxz -gid:" + std::wstring(kGameNumber) + L" -dlp:\"" +
                                  m_dir.substr(0, m_dir.size() - 1) + L"\" shit";
    const std::wstring& command = starts[0].commandLine;
    ASSERT_GE(command.size(), expected.size()) << ToUtf8(command);
    EXPECT_EQ(expected, command.substr(command.size() - expected.size())) << ToUtf8(command);
    EXPECT_NE(std::wstring::npos, command.find(hallDir + L"NorrGame.exe")) << ToUtf8(command);
    EXPECT_EQ(0, lstrcmpiW(hallDir.substr(0, hallDir.size() - 1).c_str(), starts[0].directory.c_str()))
        << ToUtf8(starts[0].directory);
  }

  std::unique_ptr<CGameHallFixtureState> m_pState;
  CDLDlg m_dlg;
  std::wstring m_temp;
  std::wstring m_dir;
  std::wstring m_hallDir;
};

TEST_F(DLDlgHallTest, ReadyGameHallTakesTheDownloadAndTheDownloaderQuits) {
  RegisterGameHall(PlaceGameHall(L"norr_game_3_3_3_999.exe", m_hallDir));
  WriteStateFile(StateLine(m_dir));

  EXPECT_EQ(0u, WaitExit(Spawn("start")));

  ExpectHandedOver(m_hallDir);
  EXPECT_EQ(L"1", ReadStateValue(L"IsHarbelDownLoad"));
  EXPECT_EQ(m_dir, ReadStateValue(L"Dir"));
  EXPECT_EQ(0, RequestCount(std::wstring(L"/") + kInstallerName));  // nothing to install
}

TEST_F(DLDlgHallTest, OldGameHallIsReplacedThroughTheDownloadedInstaller) {
  const std::wstring oldHall = PlaceGameHall(L"norr_game_10_0_0_1.exe", m_hallDir);
  RegisterGameHall(oldHall);
  HANDLE running[] = {StartGameHallProcess(oldHall), StartGameHallProcess(oldHall)};
  WaitForGameHallStarts(m_hallDir, 2);
  ASSERT_EQ(2, CountRunningGameHalls());
  WriteStateFile(StateLine(m_dir));
  ASSERT_TRUE(Open());
  EXPECT_EQ(L"10.0.0.1", m_dlg.m_strHallVersion);
  EXPECT_EQ(0, m_dlg.m_bHallReady);
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());

  Command(m_dlg, kIdStart);
  EXPECT_GE(m_dlg.m_nHarbelTaskId, 0);
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);  // the game itself is left to the game hall
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));
  EXPECT_FALSE(m_dlg.m_btnPause.IsEnabled());
  EXPECT_FALSE(m_dlg.m_pHallCheck->IsEnabled());

  // Installed, registered and started: the window is told to quit.
  ASSERT_TRUE(PumpUntil([&] { return !m_dlg.IsWindow(); }, 90000));
  EXPECT_GE(RequestCount(std::wstring(L"/") + kInstallerName), 1);  // fetched by our engine
  for (HANDLE process : running) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));
    CloseHandle(process);
  }
  const std::wstring log = m_temp + L"hall_installer.log.txt";
  const std::vector<std::string> commands = ReadLogValues(log, "cmd");
  ASSERT_EQ(1u, commands.size());
  EXPECT_NE(std::string::npos, commands[0].find("/S /shortcut -pid:test_chan")) << commands[0];
  EXPECT_EQ(std::vector<std::string>{"0"}, ReadLogValues(log, "running"));  // both ended first
  EXPECT_EQ(m_temp + L"NorrGameHall\\NorrGame.exe", RegisteredGameHall());
  ExpectHandedOver(m_temp + L"NorrGameHall\\");
  EXPECT_TRUE(ReadGameHallStarts(m_hallDir).size() == 2u);  // the old one was not started again

  // The game hall's presence at layout and the installer's run were both reported.
  PumpUntil([] {
    int setupBoxes = 0;
    for (const std::string& query : StatisticsQueries())
      setupBoxes += query.find("action=setupbox&from=") != std::string::npos;
    return setupBoxes >= 2;
  });
  bool bFrom0 = false, bFrom1 = false;
  for (const std::string& query : StatisticsQueries()) {
    bFrom0 |= query.find("action=setupbox&from=0&") != std::string::npos;
    bFrom1 |= query.find("action=setupbox&from=1&") != std::string::npos;
  }
  EXPECT_TRUE(bFrom0);
  EXPECT_TRUE(bFrom1);
}

// A forged document: the game hall installer it names is unsigned and comes with no digest.
TEST_F(DLDlgHallTest, AnUnverifiedGameHallInstallerStartsNothingAndSaysWhy) {
  ASSERT_TRUE(LoadConfig(Config(false)));
  const std::wstring oldHall = PlaceGameHall(L"norr_game_10_0_0_1.exe", m_hallDir);
  RegisterGameHall(oldHall);
  WriteStateFile(StateLine(m_dir));
  ASSERT_TRUE(OpenWindow(&m_dlg));
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  CPromptAnswerer answerer(m_dlg, L"hall_installer_unverified_prompt", 101);
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return answerer.Answered(); }, 90000)) << "the refusal prompt";
  EXPECT_GE(RequestCount(std::wstring(L"/") + kInstallerName), 1);
  EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(kInstallerName));
  EXPECT_FALSE(FileExists(m_temp + L"hall_installer.log.txt")) << "the installer ran";
  EXPECT_EQ(oldHall, RegisteredGameHall()) << "nothing installed";
  EXPECT_TRUE(m_dlg.IsWindow());
}

// What the shell does with the game hall installer: a user who declines its elevation prompt
// (Wine shows none), or an installer that registers the game hall where we do not look
// (started without "/S", the stand-in records and registers nothing).
enum class InstallerShell { kDeclined, kRegistersElsewhere };
std::atomic<InstallerShell> g_installerShell{InstallerShell::kDeclined};

BOOL WINAPI InstallerShellStandIn(SHELLEXECUTEINFOW* pInfo) {
  const std::wstring file = pInfo->lpFile ? pInfo->lpFile : L"";
  const std::wstring name = kInstallerName;
  const bool bInstaller =
      file.size() >= name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0;
  if (bInstaller && g_installerShell == InstallerShell::kDeclined) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  if (bInstaller) pInfo->lpParameters = nullptr;
  return ShellExecuteExW(pInfo);
}

TEST_F(DLDlgHallTest, AGameHallThatCannotTakeOverLeavesTheGameToThisWindow) {
  const struct {
    InstallerShell shell;
    const wchar_t* message;
  } cases[] = {
      {InstallerShell::kDeclined, kHallNotStartedMessage},
      {InstallerShell::kRegistersElsewhere, kHallNotFoundMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.message));
    g_installerShell = c.shell;
    SetShellExecuteExForTests(&InstallerShellStandIn);
    DeleteFileW((m_temp + kInstallerName).c_str());
    DeleteFileW((Target() + L".P2P").c_str());
    WriteStateFile(StateLine(m_dir));
    CDLDlg dlg;
    ASSERT_TRUE(OpenWindow(&dlg));
    std::wstring message;
    int nPrompts = 0;
    DownloadWindowSeams seams = dlg.GetSeams();
    seams.runPrompt = [&](CPromptWindow* pPrompt) {
      if (dynamic_cast<CInstallGameDlg*>(pPrompt)) return 0;  // the game's, at its end
      ++nPrompts;
      message = pPrompt->GetMessageText();
      return 0;
    };
    dlg.SetSeams(seams);
    ASSERT_EQ(1, dlg.m_pHallCheck->GetCheck());
    Command(dlg, kIdStart);
    ASSERT_GT(dlg.m_nHarbelTaskId, 0);
    ASSERT_TRUE(PumpUntil([&] { return nPrompts > 0; }, 90000)) << "the window is told";
    SetShellExecuteExForTests(nullptr);
    EXPECT_EQ(c.message, message);
    EXPECT_EQ(1, nPrompts);
    EXPECT_EQ(0, dlg.m_pHallCheck->GetCheck());
    EXPECT_FALSE(dlg.m_pHallCheck->IsEnabled());
    ASSERT_EQ(kActionContinue, VisibleActionButton(dlg));
    EXPECT_TRUE(dlg.m_btnContinue.IsEnabled());
    EXPECT_TRUE(dlg.IsWindow());
    PumpUntilDrawn(dlg);
    SaveScreenshot(dlg, c.shell == InstallerShell::kDeclined ? L"dldlg_hall_declined"
                                                              : L"dldlg_hall_not_registered");

    // The game itself, in this run, and it can be paused.
    Command(dlg, kIdContinue);
    EXPECT_GT(dlg.m_nGameTaskId, 0);
    EXPECT_EQ(kActionPause, VisibleActionButton(dlg));
    EXPECT_TRUE(dlg.m_btnPause.IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return VisibleActionButton(dlg) == kActionInstall; }));
    EXPECT_TRUE(FileExists(Target()));
    EXPECT_EQ(1, nPrompts) << ToUtf8(message);
    EXPECT_EQ(L"0", ReadStateValue(L"IsHarbelDownLoad"));
    dlg.PauseDownload();
    dlg.DestroyWindow();
    DeleteFileW(Target().c_str());
  }
}

TEST_F(DLDlgHallTest, RefusedLaunchKeepsTheWindow) {
  // Registered and ready, but its folder holds no "NorrGame.exe" to start.
  const std::wstring registered = m_hallDir + L"GameHall.exe";
  CopyFileW(StandInPath(L"norr_game_3_3_3_999.exe").c_str(), registered.c_str(), FALSE);
  RegisterGameHall(registered);
  WriteStateFile(StateLine(m_dir));
  ASSERT_TRUE(Open());
  ASSERT_EQ(1, m_dlg.m_bHallReady);

  Command(m_dlg, kIdStart);
  // A launch would have posted the window its news by now; none runs.
  ASSERT_TRUE(PumpPostedSoFar());
  EXPECT_EQ(0, CountRunningGameHalls());
  EXPECT_TRUE(m_dlg.IsWindow());
  EXPECT_TRUE(IsWindowVisible(m_dlg));
  EXPECT_EQ(-1, m_dlg.m_nHarbelTaskId);
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);
  EXPECT_TRUE(ReadGameHallStarts(m_hallDir).empty());
}

TEST_F(DLDlgHallTest, GameHallPartialFilesShowTheNoticeAndContinueHandsOver) {
  // Installed but too old for a fresh hand-off: Continue does not ask for readiness.
  RegisterGameHall(PlaceGameHall(L"norr_game_10_0_0_1.exe", m_hallDir));
  const std::wstring target = m_dir + L"setup.exe";
  WriteFileBytes(target + L".td", "partial");
  WriteFileBytes(target + L".td.cfg", "partial");
  WriteStateFile(StateLine(m_dir, L"IsHarbelDownLoad=1\r\n"));
  ASSERT_TRUE(Open());
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  EXPECT_TRUE(m_dlg.m_txtHallNotice.IsVisible());
  EXPECT_FALSE(m_dlg.m_progress.IsVisible());
  EXPECT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  EXPECT_FALSE(m_dlg.m_pHallCheck->IsEnabled());
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);
  EXPECT_EQ(-1, m_dlg.m_nHarbelTaskId);
  PumpUntilDrawn(m_dlg);
  SaveScreenshot(m_dlg, L"dldlg_hall_notice");

  Command(m_dlg, kIdContinue);
  ASSERT_TRUE(PumpUntil([&] { return !m_dlg.IsWindow(); }));
  ExpectHandedOver(m_hallDir);
  EXPECT_EQ(L"1", ReadStateValue(L"IsHarbelDownLoad"));
}

TEST_F(DLDlgHallTest, ClearingTheBoxAsksAndAClosedQuestionKeepsTheGameHall) {
  RegisterGameHall(PlaceGameHall(L"norr_game_3_3_3_999.exe", m_hallDir));
  WriteStateFile(StateLine(m_dir));
  ASSERT_TRUE(Open());
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());

  // The box has toggled itself when its command arrives; the question closed keeps it.
  m_dlg.m_pHallCheck->SetCheck(0);
  Command(m_dlg, kIdHallCheckBox);
  EXPECT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  EXPECT_EQ(L"1", ReadStateValue(L"DlHarbel"));

  // Ticking it again asks nothing.
  Command(m_dlg, kIdHallCheckBox);
  EXPECT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  EXPECT_EQ(L"1", ReadStateValue(L"DlHarbel"));
}

TEST_F(DLDlgHallTest, HarbelMutexHeldElsewhereMeansNoHarbelTaskAtResume) {
  // A resumable game download that was meant for the game hall: the box stays ticked.
  const std::wstring target = m_dir + L"setup.exe";
  WriteFileBytes(target + L".p2p", "partial");
  const std::wstring state = StateLine(m_dir, L"IsHarbelDownLoad=1\r\n");
  {
    // Each window keeps the name until it goes, so each case has a window of its own.
    WriteStateFile(state);
    CDLDlg alone;
    ASSERT_TRUE(OpenWindow(&alone) && NoPrompt(alone));
    ASSERT_EQ(kActionContinue, VisibleActionButton(alone));
    ASSERT_EQ(1, alone.m_pHallCheck->GetCheck());
    EXPECT_GE(alone.m_nGameTaskId, 0);
    EXPECT_GE(alone.m_nHarbelTaskId, 0);  // nobody else resumes the game hall installer
    alone.PauseDownload();
    alone.DestroyWindow();
  }

  PROCESS_INFORMATION holder = Spawn("hold-mutex");
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kHolderReady);
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, kHolderEnd);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 30000));
  WriteStateFile(state);
  ASSERT_TRUE(Open());
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  EXPECT_GE(m_dlg.m_nGameTaskId, 0);
  EXPECT_EQ(-1, m_dlg.m_nHarbelTaskId);
  SetEvent(end);
  EXPECT_EQ(0u, WaitExit(holder));
  CloseHandle(ready);
  CloseHandle(end);
}

}  // namespace
