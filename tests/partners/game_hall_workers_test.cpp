// The installer worker and the watcher with the stand-in installer, which installs and
// registers game hall 3.4.0.1.
#include "partners/game_hall_workers.h"

#include <gtest/gtest.h>

#include <memory>

#include "game_hall_test_support.h"
#include "framework/shell_start.h"
#include "partners/game_hall.h"
#include "standin_files.h"
#include "trust/platform_sha256.h"
#include "trust/start_decision.h"

namespace {

using namespace norr_test;

// The stand-in installer is unsigned: the configuration gives its SHA-256.
std::string FileSha256(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  CPlatformSha256 hash;
  char buffer[65536];
  DWORD nRead = 0;
  while (ReadFile(file, buffer, sizeof buffer, &nRead, nullptr) && nRead > 0)
    hash.Update(buffer, nRead);
  CloseHandle(file);
  uint8_t digest[32];
  if (!hash.Final(digest)) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) hex += std::string{kHex[b >> 4], kHex[b & 15]};
  return hex;
}

// Thread entry for running the watcher alone. It gets a bare pointer and takes no share in the
// hand-off, so the caller must keep the object alive until the thread has ended.
DWORD WINAPI WatcherThread(void* pHandOff) {
  return WaitAndLaunchGameHall(*static_cast<GameHallHandOff*>(pHandOff));
}

class GameHallWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", temp, MAX_PATH);
    m_savedTmp = temp;
    m_tempDir = FreshFolder(L"tmp");
    SetEnvironmentVariableW(L"TMP", m_tempDir.c_str());
    m_handOff.installerName = L"NorrGameSetup.exe";
    m_handOff.channel = L"chan_9";
    m_handOff.gameNumber = L"1234";
    m_handOff.saveDir = L"D:\\Norrdownloads\\";
    m_handOff.installerSha256 = FileSha256(StandInPath(L"hall_installer_3_4_0_1.exe"));
  }
  void TearDown() override { SetEnvironmentVariableW(L"TMP", m_savedTmp.c_str()); }

  void PlaceInstaller() {
    CopyFileW(StandInPath(L"hall_installer_3_4_0_1.exe").c_str(),
              (m_tempDir + m_handOff.installerName).c_str(), FALSE);
  }
  std::wstring InstallerLog() const { return m_tempDir + L"hall_installer.log.txt"; }
  // Runs the hand-off with a window to tell: the installer is refused for `why`, never run, and
  // nothing is marked.
  void ExpectRefused(TrustRefusal why, const char* what) {
    m_handOff.hWnd = CreateWindowExW(0, L"STATIC", L"window", WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr, nullptr, nullptr);
    EXPECT_EQ(0u, RunGameHallInstaller(m_handOff)) << what;
    MSG msg = {};
    EXPECT_TRUE(PeekMessageW(&msg, m_handOff.hWnd, kMsgHallInstallerRefused,
                             kMsgHallInstallerRefused, PM_REMOVE)) << what;
    EXPECT_EQ(static_cast<WPARAM>(why), msg.wParam) << what;
    DestroyWindow(m_handOff.hWnd);
    EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(m_handOff.installerName.c_str())) << what;
    EXPECT_TRUE(ReadLogValues(InstallerLog(), "cmd").empty()) << what << ": the installer ran";
    EXPECT_EQ(0, m_handOff.hallReady.load()) << what;
  }

  CGameHallFixtureState m_state;
  std::wstring m_savedTmp;
  std::wstring m_tempDir;
  GameHallHandOff m_handOff;
};

// Follows a complete update: two old halls are running, the worker ends them, runs the installer
// and finds the new hall registered.
TEST_F(GameHallWorkersTest, InstallerRunsSilentlyAfterRunningGameHallsEnded) {
  // An old game hall is installed and running twice.
  const std::wstring oldDir = FreshFolder(L"old");
  const std::wstring oldHall = PlaceGameHall(L"norr_game_10_0_0_1.exe", oldDir);
  RegisterGameHall(oldHall);
  HANDLE running[] = {StartGameHallProcess(oldHall), StartGameHallProcess(oldHall)};
  // A started process needs a moment to get going; waiting for both records makes sure two halls
  // are really up before the worker looks for them.
  WaitForGameHallStarts(oldDir, 2);
  ASSERT_EQ(2, CountRunningGameHalls());
  PlaceInstaller();

  EXPECT_EQ(0u, RunGameHallInstaller(m_handOff));

  for (HANDLE process : running) {
    // A process handle is signalled once the process has exited. The zero timeout demands that
    // both were gone by the time the worker returned, not merely soon after.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));
    CloseHandle(process);
  }
  const std::vector<std::string> commands = ReadLogValues(InstallerLog(), "cmd");
  ASSERT_EQ(1u, commands.size());
  EXPECT_NE(std::string::npos, commands[0].find("/S /shortcut -pid:chan_9")) << commands[0];
  // The installer counts running halls as it starts, so 0 proves the order: the halls ended first,
  // then the installer was started.
  EXPECT_EQ(std::vector<std::string>{"0"}, ReadLogValues(InstallerLog(), "running"));
  const std::vector<std::string> directories = ReadLogValues(InstallerLog(), "cwd");
  ASSERT_EQ(1u, directories.size());
  // GetCurrentDirectoryW reports a folder other than a root without its trailing backslash, so
  // that one is cut from m_tempDir.
  EXPECT_EQ(ToUtf8(m_tempDir.substr(0, m_tempDir.size() - 1)), directories[0]);
  EXPECT_EQ(1, m_handOff.hallReady.load());
  EXPECT_EQ(m_tempDir + L"NorrGameHall\\NorrGame.exe", RegisteredGameHall());
}

// The downloaded game hall installer changed after signing: not started, nothing marked, and
// the window is told why.
TEST_F(GameHallWorkersTest, InstallerWithABrokenSignatureIsNotStarted) {
  CopyFileW(StandInPath(L"hall_installer_3_4_0_1.tampered.exe").c_str(),
            (m_tempDir + m_handOff.installerName).c_str(), FALSE);
  ExpectRefused(TrustRefusal::kBrokenSignature, "changed after signing");
}

// A forged configuration names an unsigned installer with no digest, or one whose digest is
// not the installer's: not started, nothing marked, and the window is told why.
TEST_F(GameHallWorkersTest, AnUnverifiedInstallerIsNotStarted) {
  const struct {
    std::string sha256;
    TrustRefusal refusal;
  } cases[] = {
      {"", TrustRefusal::kUnverified},
      {std::string(64, 'f'), TrustRefusal::kDigestMismatch},
  };
  PlaceInstaller();
  for (const auto& c : cases) {
    m_handOff.installerSha256 = c.sha256;
    ExpectRefused(c.refusal, c.sha256.empty() ? "no digest" : "another digest");
  }
}

BOOL WINAPI DeclineElevation(SHELLEXECUTEINFOW*) {
  SetLastError(ERROR_CANCELLED);
  return FALSE;
}

// Nothing to run, or a user who declines the installer's elevation prompt: nothing is marked,
// the window is told, and the watcher ends without a launch instead of waiting for ever.
TEST_F(GameHallWorkersTest, AnInstallerThatDoesNotRunTellsTheWindowAndEndsTheWatcher) {
  const struct {
    const char* what;
    bool bPlaced;
    bool bNamed;
    bool bDeclined;
  } cases[] = {
      {"missing", false, true, false},
      {"no name", true, false, false},
      {"elevation declined", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW((m_tempDir + L"NorrGameSetup.exe").c_str());
    if (c.bPlaced) PlaceInstaller();
    CCommandSink sink;
    auto handOff = std::make_shared<GameHallHandOff>();
    handOff->hWnd = sink.Get();
    handOff->installerName = c.bNamed ? m_handOff.installerName : std::wstring();
    handOff->channel = m_handOff.channel;
    handOff->installerSha256 = m_handOff.installerSha256;
    HANDLE watcher = CreateThread(nullptr, 0, &WatcherThread, handOff.get(), 0, nullptr);
    ASSERT_TRUE(watcher);
    if (c.bDeclined) SetShellExecuteExForTests(&DeclineElevation);
    EXPECT_EQ(0u, RunGameHallInstaller(*handOff));
    SetShellExecuteExForTests(nullptr);
    EXPECT_EQ(0, handOff->hallReady.load());
    MSG msg = {};
    EXPECT_TRUE(PeekMessageW(&msg, sink.Get(), kMsgHallHandOffFailed, kMsgHallHandOffFailed,
                             PM_REMOVE));
    EXPECT_EQ(static_cast<WPARAM>(kHallInstallerNotStarted), msg.wParam);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watcher, 60000)) << "the watcher waits on";
    CloseHandle(watcher);
    EXPECT_TRUE(sink.TakeCommands().empty()) << "no launch";
    EXPECT_TRUE(ReadLogValues(InstallerLog(), "cmd").empty());
  }
}

TEST_F(GameHallWorkersTest, WatcherLaunchesOnceInstalledAndReady) {
  CCommandSink sink;
  auto handOff = std::make_shared<GameHallHandOff>();
  handOff->hWnd = sink.Get();
  handOff->saveDir = L"C:\\games\\";
  handOff->gameNumber = L"77";
  handOff->installerName = m_handOff.installerName;
  handOff->channel = m_handOff.channel;
  handOff->installerSha256 = m_handOff.installerSha256;
  PlaceInstaller();

  // Both workers together, as the download window starts them.
  ASSERT_TRUE(StartGameHallWorkers(handOff));

  const std::wstring hallDir = m_tempDir + L"NorrGameHall\\";
  const std::vector<GameHallStart> starts = WaitForGameHallStarts(hallDir, 1);
  ASSERT_EQ(1u, starts.size());
  const std::wstring expected = L"/wtxz -gid:77 -dlp:\"C:\\games\" shit";
  EXPECT_NE(std::wstring::npos, starts[0].commandLine.find(expected)) << ToUtf8(starts[0].commandLine);
  EXPECT_EQ(1, handOff->hallReady.load());
  std::vector<WORD> commands;
  for (int i = 0; i < 3000 && commands.empty(); ++i) {
    commands = sink.TakeCommands();
    if (commands.empty()) Sleep(20);
  }
  EXPECT_EQ(std::vector<WORD>{kGameHallStartedCommand}, commands);
}

TEST_F(GameHallWorkersTest, WatcherWaitsForReadinessOfAnInstalledGameHall) {
  const std::wstring dir = FreshFolder(L"watch");
  RegisterGameHall(PlaceGameHall(L"norr_game_10_0_0_1.exe", dir));
  CCommandSink sink;
  auto handOff = std::make_shared<GameHallHandOff>();
  handOff->hWnd = sink.Get();
  handOff->saveDir = L"C:\\games";
  handOff->gameNumber = L"5";
  HANDLE watcher = CreateThread(nullptr, 0, &WatcherThread, handOff.get(), 0, nullptr);
  ASSERT_TRUE(watcher);

  // Installed but not ready: the watcher has looked three times and keeps waiting.
  for (int i = 0; i < 6000 && handOff->nWatcherLooks < 3; ++i) Sleep(10);
  ASSERT_GE(handOff->nWatcherLooks.load(), 3u);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(watcher, 0));
  EXPECT_TRUE(ReadGameHallStarts(dir).empty());

  handOff->hallReady = 1;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watcher, 60000));
  CloseHandle(watcher);
  EXPECT_EQ(1u, WaitForGameHallStarts(dir, 1).size());
  EXPECT_EQ(std::vector<WORD>{kGameHallStartedCommand}, sink.TakeCommands());
}

}  // namespace
