// The engine host against fixture engines: binding of the thirteen exports, the unbound host,
// forwarding, listener events, the seed option's bytes, and two processes of one build.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "config/downloader_config.h"
#include "engine/download_manager.h"
#include "tests/engine/test_paths.h"

namespace {

constexpr WORD kFirstMissingExportId = 1300;  // one fixture per export left out, in this order
// The index added to 1300 gives the fixture's resource id: "StartTask" at index 5 is left out of
// 1305. The names serve only as trace labels, so a changed order would mislabel failures.
const char* const kExports[] = {"Init",          "Login",         "Uninit",
                                "CreateP2SPTask", "QueryTask",     "StartTask",
                                "StopTask",       "StopSeed",      "GetFinishMessage",
                                "RemoveTask",     "SetConfigInfo", "UpdateRegInfo",
                                "SetP2spOption"};
constexpr WORD kTextResourceId = 1400;

// Keeps the events in order of arrival, so a test can compare the whole sequence, including an
// empty one.
class RecordingListener : public ICDownloadManagerCallback {
 public:
  int OnTaskEvent(int event) override {
    m_events.push_back(event);
    return 0;
  }
  std::vector<int> m_events;
};

// What the fixture engine noted since the last read.
std::wstring TakeJournal(const std::wstring& libraryPath) {
  // This lookup takes no reference on the module, so reading the journal does not keep the library
  // loaded past its host.
  HMODULE module = GetModuleHandleW(libraryPath.c_str());
  if (module == nullptr) return L"<not loaded>";
  auto journal = reinterpret_cast<const wchar_t*(__cdecl*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "FixtureJournal")));
  auto clear = reinterpret_cast<void(__cdecl*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "FixtureClearJournal")));
  // Copied into a string before clearing, since the returned pointer need not keep its text
  // afterwards.
  std::wstring text = journal();
  clear();
  return text;
}

class EngineHostTest : public ::testing::Test {
 protected:
  // Runs after the test body's hosts are destroyed, so it only removes a file that one of them
  // left behind. A missing file is no error here.
  void TearDown() override { DeleteFileW(m_strPath.c_str()); }
  std::wstring m_strPath = TempTestPath(L"NorrP2SP.dll");
};

TEST_F(EngineHostTest, BindsAllExportsAndForwardsTheCalls) {
  CDownloadManager host(m_strPath);
  ASSERT_TRUE(host.IsBound());
  // The fixture's differing results (77 for Init, 78 for Uninit, 79 for a query, 80 for an option)
  // show that each call reached its own export and that the result came back unchanged.
  EXPECT_EQ(77, host.InitEngine(0));
  EXPECT_EQ(7, host.CreateTask(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234)),
                               L"pdown://link", L"C:\\dl\\game.exe"));
  EXPECT_EQ(7, host.CreateTask(nullptr, L"http://x/y", L"C:\\dl\\y"));
  EXPECT_EQ(80, host.SetOption(kEngineOptionLogDirectory, L"C:\\log\\", 14));
  EXPECT_EQ(78, host.UninitEngine());
  // The window handle 0x1234 appears as decimal 4660. The option's 14 bytes are the seven UTF-16
  // characters of "C:\log\", low byte first, so "C" reads 4300. The journal can still be read
  // after UninitEngine because the library stays loaded while the host lives.
  EXPECT_EQ(L"Init 0;Create 4660|pdown://link|C:\\dl\\game.exe;Create 0|http://x/y|C:\\dl\\y;"
            L"Option 4 14 43003a005c006c006f0067005c00;Uninit;",
            TakeJournal(m_strPath));
}

TEST_F(EngineHostTest, QueryTaskZeroFillsTheRecordForTheEngine) {
  CDownloadManager host(m_strPath);
  ASSERT_TRUE(host.IsBound());
  TaskInfoRecord record;
  // Filled with a non-zero pattern so that the journal can say "zeroed" only if the host cleared
  // the record before passing it on.
  memset(&record, 0x5A, sizeof(record));
  EXPECT_EQ(79, host.QueryTask(3, &record));
  EXPECT_EQ(L"Query 3 zeroed;", TakeJournal(m_strPath));
  // All eight bytes differ, so a wrong offset or byte order would show. The downloaded size below
  // exceeds 32 bits, so a truncated read would show as well.
  EXPECT_EQ(0x0102030405060708ull, GetTaskTotalSize(record));
  EXPECT_EQ(5000000000ull, GetTaskDownloadedSize(record));
  EXPECT_EQ(356u, GetTaskServerSpeed(record));
  EXPECT_EQ(23u, GetTaskPeerSpeed(record));
  EXPECT_EQ(kTaskStateSourceFailed, GetTaskState(record));
  EXPECT_EQ(0xEE, record.bytes[595]);
}

// The fixture's StartTask and StopTask return the task id: only a result of 1 is an event.
TEST_F(EngineHostTest, ListenerHearsOnlyStartsAndStopsThatReturnOne) {
  CDownloadManager host(m_strPath);
  ASSERT_TRUE(host.IsBound());
  EXPECT_EQ(1, host.StartTask(1));  // no listener yet: nothing to tell
  RecordingListener listener;
  host.SetListener(&listener);
  struct Call {
    bool bStart;
    int nTask;
    std::vector<int> expected;
  };
  // The values 2 and -1 are non-zero yet expect no event, so a host that tested merely for
  // non-zero or positive results would fail.
  const Call calls[] = {{true, 1, {kTaskEventStarted}}, {true, 2, {}},  {true, 0, {}},
                        {true, -1, {}},                  {false, 1, {kTaskEventStopped}},
                        {false, 2, {}},                  {false, -1, {}}};
  for (const Call& call : calls) {
    listener.m_events.clear();
    const int result = call.bStart ? host.StartTask(call.nTask) : host.StopTask(call.nTask);
    EXPECT_EQ(call.nTask, result);
    EXPECT_EQ(call.expected, listener.m_events) << (call.bStart ? "start " : "stop ") << call.nTask;
  }
  // The listener is declared after the host and is destroyed first, so it is detached while both
  // still exist. The next call then checks that a stop returning 1 works without a listener.
  host.SetListener(nullptr);
  EXPECT_EQ(1, host.StopTask(1));
}

TEST_F(EngineHostTest, SeedOptionPassesUtf16BytesWithoutTerminator) {
  CDownloadManager host(m_strPath);
  ASSERT_TRUE(host.IsBound());
  // Drops whatever was noted up to here, so the comparison below covers the two seed calls alone.
  TakeJournal(m_strPath);
  host.SetSeedUrl(L"http://s/\x4e2d");
  host.SetSeedUrl(L"");
  // The first address has ten UTF-16 characters, hence 20 bytes; a terminator would make it 22.
  // U+4E2D ends the dump as 2d4e, low byte first. An empty address still reaches the engine, with
  // a length of 0.
  EXPECT_EQ(L"Option 3 20 68007400740070003a002f002f0073002f002d4e;Option 3 0 ;",
            TakeJournal(m_strPath));
}

TEST_F(EngineHostTest, LibraryMissingAnyExportStaysUnbound) {
  for (WORD i = 0; i < 13; ++i) {
    SCOPED_TRACE(kExports[i]);
    {
      CDownloadManager host(m_strPath, static_cast<WORD>(kFirstMissingExportId + i));
      RecordingListener listener;
      host.SetListener(&listener);
      EXPECT_FALSE(host.IsBound());
      // Checked while the host is still alive: a failed binding must already have unloaded the
      // library, not left that to the destructor.
      EXPECT_EQ(nullptr, GetModuleHandleW(m_strPath.c_str()));
      TaskInfoRecord record;
      // The pattern makes the zero state and size below meaningful: even an unbound host has to
      // clear the caller's record.
      memset(&record, 0x5A, sizeof(record));
      EXPECT_EQ(0, host.InitEngine(0));
      EXPECT_EQ(0, host.CreateTask(nullptr, L"http://x/y", L"C:\\y"));
      EXPECT_EQ(0, host.QueryTask(0, &record));
      EXPECT_EQ(0, GetTaskState(record));
      EXPECT_EQ(0u, GetTaskTotalSize(record));
      // Task 1 would raise an event on a bound host. Here the result is 0, so the listener must
      // stay silent.
      EXPECT_EQ(0, host.StartTask(1));
      EXPECT_EQ(0, host.StopTask(1));
      EXPECT_EQ(0, host.SetSeedUrl(L"x"));
      EXPECT_EQ(0, host.UninitEngine());
      EXPECT_TRUE(listener.m_events.empty());
    }
    // The inner block has destroyed the host by now, so this sees what is left on disk after its
    // exit.
    EXPECT_FALSE(FileExists(m_strPath));
  }
}

TEST_F(EngineHostTest, DamagedOrMissingLibraryStaysUnboundAndLeavesNoFile) {
  {
    CDownloadManager host(m_strPath, kTextResourceId);
    EXPECT_FALSE(host.IsBound());
    EXPECT_EQ(0, host.StartTask(1));
  }
  EXPECT_FALSE(FileExists(m_strPath));
  {
    CDownloadManager host(m_strPath, 999);
    EXPECT_FALSE(host.IsBound());
  }
  EXPECT_FALSE(FileExists(m_strPath));
  // An empty path must also end in an unbound host; there is no file to look for afterwards.
  CDownloadManager noPath(L"");
  EXPECT_FALSE(noPath.IsBound());
}

TEST_F(EngineHostTest, ExitUnloadsAndDeletesTheLibrary) {
  {
    CDownloadManager host(m_strPath);
    ASSERT_TRUE(host.IsBound());
    EXPECT_TRUE(FileExists(m_strPath));
  }
  // Windows does not delete the file of a loaded library, so the host has to unload it before
  // removing it.
  EXPECT_EQ(nullptr, GetModuleHandleW(m_strPath.c_str()));
  EXPECT_FALSE(FileExists(m_strPath));
}

TEST_F(EngineHostTest, ExitShutsDownAStartedEngineBeforeUnloadingIt) {
  // The journal disappears with the unloaded library, so the shutdown is read from an environment
  // variable, which belongs to the process and remains. An unset variable gives length 0, which
  // means not called.
  const auto uninitCalled = [] {
    wchar_t value[16] = {};
    return GetEnvironmentVariableW(L"NORR_FIXTURE_UNINIT", value, 16) > 0;
  };
  // Cleared first, because an earlier test in this process that shut the engine down may have left
  // it set.
  SetEnvironmentVariableW(L"NORR_FIXTURE_UNINIT", nullptr);
  {
    CDownloadManager host(m_strPath);
    ASSERT_TRUE(host.IsBound());
  }
  EXPECT_FALSE(uninitCalled()) << "an engine never started is not shut down";
  {
    CDownloadManager host(m_strPath);
    ASSERT_TRUE(host.IsBound());
    host.InitEngine(0);
  }
  EXPECT_TRUE(uninitCalled());
  SetEnvironmentVariableW(L"NORR_FIXTURE_UNINIT", nullptr);
  {
    CDownloadManager host(m_strPath);
    host.InitEngine(0);
    host.UninitEngine();
    // Erases the trace of the explicit shutdown while the host still lives, so only a second
    // shutdown by the destructor could set the variable again.
    SetEnvironmentVariableW(L"NORR_FIXTURE_UNINIT", nullptr);
  }
  EXPECT_FALSE(uninitCalled()) << "shut down once only";
}

// A second copy of the same build finds the library loaded by the first: it cannot replace
// it, stays unbound, and does not delete it when it exits.
TEST_F(EngineHostTest, SecondProcessCannotReplaceTheLoadedLibrary) {
  CDownloadManager host(m_strPath);
  ASSERT_TRUE(host.IsBound());
  const std::vector<uint8_t> before = ReadFileBytes(m_strPath);
  // The child exits with 11 when its host is unbound. Unchanged bytes and a working InitEngine
  // then show that neither its attempt nor its exit disturbed the first host.
  EXPECT_EQ(11, RunProcess(BuildTreePath(NORR_CHILD_PATH), L"bind \"" + m_strPath + L"\""));
  EXPECT_EQ(before, ReadFileBytes(m_strPath));
  EXPECT_EQ(77, host.InitEngine(0));
}

TEST_F(EngineHostTest, LaterProcessBindsOnceTheFirstHasExited) {
  { CDownloadManager host(m_strPath); }
  // The child returns 10 for a bound host, and that host is destroyed before the process ends, so
  // the file must be gone again.
  EXPECT_EQ(10, RunProcess(BuildTreePath(NORR_CHILD_PATH), L"bind \"" + m_strPath + L"\""));
  EXPECT_FALSE(FileExists(m_strPath));
}

// The program's host binds beside its first window: the listener it is given before stays, and
// every call waits for the binding. One that never began binding (a second copy) leaves the
// file there alone: it is the running copy's, possibly not yet loaded.
TEST_F(EngineHostTest, LaterBindingKeepsTheListenerAndAHostThatNeverBoundLeavesTheFile) {
  RecordingListener listener;
  {
    CDownloadManager host(m_strPath, kEngineLibraryResourceId, kEngineLibraryResourceType,
                          BindTime::kLater);
    host.SetListener(&listener);
    EXPECT_FALSE(FileExists(m_strPath));
    host.BindInBackground();
    host.BindInBackground();  // once
    EXPECT_EQ(1, host.StartTask(1));
    EXPECT_EQ(std::vector<int>{kTaskEventStarted}, listener.m_events);
    EXPECT_TRUE(host.IsBound());
  }
  EXPECT_FALSE(FileExists(m_strPath));
  {
    // Without BindInBackground the first call binds.
    CDownloadManager host(m_strPath, kEngineLibraryResourceId, kEngineLibraryResourceType,
                          BindTime::kLater);
    EXPECT_EQ(77, host.InitEngine(0));
  }
  const std::vector<uint8_t> other = {'M', 'Z', 1, 2, 3};
  ASSERT_TRUE(WriteFileBytes(m_strPath, other));
  {
    CDownloadManager host(m_strPath, kEngineLibraryResourceId, kEngineLibraryResourceType,
                          BindTime::kLater);
    host.SetListener(&listener);
    host.SetListener(nullptr);
  }
  EXPECT_EQ(other, ReadFileBytes(m_strPath));
  {
    CDownloadManager host(m_strPath, kEngineLibraryResourceId, kEngineLibraryResourceType,
                          BindTime::kLater);
    host.ReleaseLibrary();
    EXPECT_FALSE(host.IsBound());
  }
  EXPECT_EQ(other, ReadFileBytes(m_strPath));
}

TEST(ProcessEngineHost, BindsAtTheConfiguredEnginePath) {
  CDownloadManager& host = GetDownloadManager();
  // Equal addresses prove that both calls give one shared host. A separate second one would meet
  // the library already loaded at the same path.
  EXPECT_EQ(&host, &GetDownloadManager());
  EXPECT_TRUE(host.IsBound());
  EXPECT_TRUE(FileExists(GetDownloaderConfig().GetEngineLibraryPath()));
}

}  // namespace
