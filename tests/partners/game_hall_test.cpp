// The game hall's registration, version, launch and the ending of running copies, with the
// stand-ins of tests/partners/standins.
#include "partners/game_hall.h"

#include <gtest/gtest.h>

#include "game_hall_test_support.h"
#include "partners/process_end.h"

namespace {

using namespace norr_test;

// Each test gets a new m_state, so it starts unregistered, and whatever it registers or leaves
// running is cleared when it ends.
class GameHallTest : public ::testing::Test {
 protected:
  CGameHallFixtureState m_state;
};

// The path is written on success alone, so the text set beforehand must survive the failures. The
// entry is broken in two ways before a real program is placed.
TEST_F(GameHallTest, InstalledOnlyWhenTheEntryNamesAnExistingFile) {
  std::wstring path = L"untouched";
  EXPECT_FALSE(IsGameHallInstalled(&path));
  EXPECT_EQ(L"untouched", path);

  const std::wstring dir = FreshFolder(L"installed");
  RegisterGameHall(dir + L"NorrGame.exe");  // registered, but the file is gone
  EXPECT_FALSE(IsGameHallInstalled(&path));
  RegisterGameHall(dir);  // a folder is no program
  EXPECT_FALSE(IsGameHallInstalled(&path));

  const std::wstring hall = PlaceGameHall(L"norr_game_3_3_3_999.exe", dir);
  RegisterGameHall(hall);
  EXPECT_TRUE(IsGameHallInstalled(&path));
  EXPECT_EQ(hall, path);
  // A caller that needs just the answer may pass no path.
  EXPECT_TRUE(IsGameHallInstalled(nullptr));
}

TEST_F(GameHallTest, VersionIsReadWholeAndDecidesReadiness) {
  const struct {
    const wchar_t* standIn;
    const wchar_t* version;
    int32_t ready;
  } cases[] = {
      {L"norr_game_3_3_3_999.exe", L"3.3.3.999", 1},
      {L"norr_game_10_0_0_1.exe", L"10.0.0.1", 0},
      {L"norr_game_3_4_0_1_big.exe", L"3.4.0.1", 1},  // version resource beyond 16384 bytes
  };
  DWORD unused = 0;
  ASSERT_GT(GetFileVersionInfoSizeW(StandInPath(L"norr_game_3_4_0_1_big.exe").c_str(), &unused), 16384u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standIn);
    const std::wstring hall = PlaceGameHall(c.standIn, FreshFolder(L"version"));
    EXPECT_EQ(c.version, ReadFileVersionText(hall));
    RegisterGameHall(hall);
    std::wstring version;
    // Starts from 0 in each round, because detection leaves an earlier 1 standing.
    volatile int32_t ready = 0;
    EXPECT_TRUE(DetectGameHall(&version, &ready));
    EXPECT_EQ(c.version, version);
    EXPECT_EQ(c.ready, ready);
  }
}

TEST_F(GameHallTest, ReadinessIsNeverCleared) {
  RegisterGameHall(PlaceGameHall(L"norr_game_10_0_0_1.exe", FreshFolder(L"kept")));
  std::wstring version;
  volatile int32_t ready = 1;
  EXPECT_TRUE(DetectGameHall(&version, &ready));
  EXPECT_EQ(1, ready);

  UnregisterGameHall();
  version = L"untouched";
  EXPECT_FALSE(DetectGameHall(&version, &ready));
  EXPECT_EQ(L"untouched", version);
}

// An empty file has no version resource and the second file does not exist; both give empty text
// instead of an error.
TEST_F(GameHallTest, ProgramWithoutVersionGivesEmptyText) {
  const std::wstring dir = FreshFolder(L"noversion");
  const std::wstring text = dir + L"plain.txt";
  HANDLE file = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(file);
  EXPECT_EQ(L"", ReadFileVersionText(text));
  EXPECT_EQ(L"", ReadFileVersionText(dir + L"missing.exe"));
}

TEST_F(GameHallTest, LaunchStartsTheGameHallInItsFolderAndPostsQuit) {
  const std::wstring dir = FreshFolder(L"launch");
  // The registered path names the folder; the program started is always "NorrGame.exe".
  PlaceGameHall(L"norr_game_3_3_3_999.exe", dir);
  CCommandSink sink;
  // The folder goes in with two trailing backslashes and must come out with none: a backslash just
  // before the closing quote would escape that quote when the command line is split into
  // arguments.
  ASSERT_TRUE(LaunchGameHall(dir + L"registered.exe", L"D:\\Norrdownloads\\\\", sink.Get(), L"1234"));

  const std::vector<GameHallStart> starts = WaitForGameHallStarts(dir, 1);
  ASSERT_EQ(1u, starts.size());
  const std::wstring expected = L"/wtxz -gid:1234 -dlp:\"D:\\Norrdownloads\" shit";
  const std::wstring& commandLine = starts[0].commandLine;
  // The program's own path comes first and varies with the temporary folder, so the tail is
  // compared. The size check keeps the subtraction below from wrapping around.
  ASSERT_GE(commandLine.size(), expected.size());
  EXPECT_EQ(expected, commandLine.substr(commandLine.size() - expected.size())) << ToUtf8(commandLine);
  EXPECT_NE(std::wstring::npos, commandLine.find(L"NorrGame.exe")) << ToUtf8(commandLine);
  // FreshFolder ends its path with a backslash and the logged directory has none, so the last
  // character is cut. Case is ignored, as in Windows paths.
  EXPECT_EQ(0, lstrcmpiW(dir.substr(0, dir.size() - 1).c_str(), starts[0].directory.c_str()))
      << ToUtf8(starts[0].directory);
  EXPECT_EQ(std::vector<WORD>{kGameHallStartedCommand}, sink.TakeCommands());
}

TEST_F(GameHallTest, RefusedLaunchPostsNothing) {
  const std::wstring dir = FreshFolder(L"refused");  // no NorrGame.exe in it
  CCommandSink sink;
  EXPECT_FALSE(LaunchGameHall(dir + L"NorrGame.exe", L"D:\\Norrdownloads\\", sink.Get(), L"1"));
  EXPECT_TRUE(sink.TakeCommands().empty());
}

TEST_F(GameHallTest, TerminatesEveryCopyOfTheNamedProgramOnly) {
  const std::wstring dir = FreshFolder(L"terminate");
  const std::wstring hall = PlaceGameHall(L"norr_game_3_3_3_999.exe", dir);
  const std::wstring other = dir + L"Other.exe";
  CopyFileW(hall.c_str(), other.c_str(), FALSE);
  HANDLE halls[] = {StartGameHallProcess(hall), StartGameHallProcess(hall)};
  HANDLE bystander = StartGameHallProcess(other);
  ASSERT_TRUE(halls[0] && halls[1] && bystander);
  WaitForGameHallStarts(dir, 3);
  ASSERT_EQ(2, CountRunningGameHalls());

  EXPECT_EQ(0, TerminateProcessesNamed(L"norrgame.EXE", 60000));

  for (HANDLE process : halls) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));  // already ended on return
    DWORD exitCode = 1;
    GetExitCodeProcess(process, &exitCode);
    EXPECT_EQ(0u, exitCode);
    CloseHandle(process);
  }
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(bystander, 0));
  TerminateProcess(bystander, 0);
  CloseHandle(bystander);
  EXPECT_EQ(0, TerminateProcessesNamed(L"NorrGame.exe", 60000));  // none left: nothing to wait for
}

// More handles than one platform wait takes: all of them are waited for.
TEST(WaitForAllHandles, WaitsForEveryGroupOfHandles) {
  // One Windows wait takes at most 64 handles. 64 just fills it, 65 leaves one over, and 130 needs
  // at least three waits (64, 64 and 2). An empty list counts as done.
  for (size_t count : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(130)}) {
    SCOPED_TRACE(count);
    std::vector<HANDLE> events;
    // Manual-reset events stay signalled after a wait, so the first wait does not spoil the later
    // ones.
    for (size_t i = 0; i < count; ++i) events.push_back(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    EXPECT_TRUE(WaitForAllHandles(events, 0));
    if (count > 0) {
      ResetEvent(events.back());  // one unsignalled handle in the last group
      EXPECT_FALSE(WaitForAllHandles(events, 50));
      SetEvent(events.back());
      EXPECT_TRUE(WaitForAllHandles(events, 50));
    }
    for (HANDLE event : events) CloseHandle(event);
  }
}

// The window downloads the installer there and the installer worker runs it from there: both
// ask this one function, so they cannot disagree at the length limit of the platform's query.
TEST(HarbelInstallerDirectory, TheTemporaryDirectoryElseTheSaveDirectory) {
  wchar_t saved[4096] = {};
  const DWORD nSaved = GetEnvironmentVariableW(L"TMP", saved, 4096);
  // 253 characters, 254 with the added backslash, which still fits the 260 of MAX_PATH. The 303 of
  // the last case do not, and the save directory is expected instead.
  const std::wstring nearLimit = L"C:\\" + std::wstring(250, L't');
  const struct {
    const char* name;
    std::wstring tmp;
    std::wstring expected;
  } cases[] = {
      {"short", L"C:\\norr-tmp", L"C:\\norr-tmp\\"},
      {"near the limit", nearLimit, nearLimit + L"\\"},
      {"too long to be named", L"C:\\" + std::wstring(300, L't'), L"D:\\save\\"},
  };
  for (const auto& c : cases) {
    SetEnvironmentVariableW(L"TMP", c.tmp.c_str());
    EXPECT_EQ(c.expected, HarbelInstallerDirectory(L"D:\\save\\")) << c.name;
  }
  // Passing null removes the variable, which restores a TMP that was not set before.
  SetEnvironmentVariableW(L"TMP", nSaved ? saved : nullptr);
}

}  // namespace
