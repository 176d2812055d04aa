// NorrP2SP.dll through its thirteen exports, bound by name as the program binds it, against
// the loopback fault server.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "engine/task_info.h"
#include "generated_digests.h"
#include "test_server_client.h"

using namespace norr_test;

namespace {

// GetProcAddress gives untyped addresses and Bind casts them to these types, so the compiler can't
// check them against the DLL. A wrong parameter list or calling convention would show up only at
// run time.
typedef int(__cdecl* InitFn)(int);
typedef int(__cdecl* VoidFn)(void);
typedef int(__cdecl* CreateFn)(void*, const wchar_t*, const wchar_t*);
typedef int(__cdecl* QueryFn)(int, void*);
typedef int(__cdecl* IdFn)(int);
typedef int(__cdecl* OptionFn)(int, const void*, int);

// The odd 777 bytes keep the size off any round block boundary. With the torrent test's 65536-byte
// pieces, 2097929 bytes make 32 full pieces and a last one of 777.
constexpr uint64_t kSize = 2 * 1024 * 1024 + 777;
const std::wstring kGen = L"/_gen/" + std::to_wstring(kSize);

// Threads of this process.
int ThreadCount() {
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // in the loop. Thread32First fails unless dwSize is set beforehand.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return count;
}

// A large file that costs no disk: its bytes are never written.
bool MakeSparseFile(const std::wstring& path, uint64_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  // The sparse mark has to come before the length is set, so that extending the file allocates no
  // clusters. The unwritten range reads back as zeros.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return ok;
}

// Adapts the __cdecl Uninit to the signature CreateThread needs; the export's address travels as
// the thread parameter.
DWORD WINAPI CallUninit(void* uninit) {
  return static_cast<DWORD>(reinterpret_cast<int(__cdecl*)(void)>(uninit)());
}

// Runs the unload child with the arguments; its exit code, or -1 when it hangs.
int RunUnloadChild(const std::wstring& arguments) {
  // The DLL path becomes the child's first argument and the caller's text follows as it stands, so
  // callers quote their own paths. A result of -2 means that the child could not be started.
  std::wstring child = WinePathFromEnv("NORR_UNLOAD_CHILD");
  std::wstring command = L"\"" + child + L"\" \"" + WinePathFromEnv("NORR_P2SP_DLL") + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(child.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return -2;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    // The exit code 1 given here is never read back: code keeps its initial -1, which is how a
    // hang of over 60 seconds reaches the caller.
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// The raw block QueryTask fills, read by byte offset. The tests rely on these states at byte 69: 0
// while a task is unfinished or stopped, 1 when complete, 5 and 6 for failures.
struct Record {
  uint8_t bytes[596];
  uint64_t Total() const { return Read<uint64_t>(8); }
  uint64_t Done() const { return Read<uint64_t>(16); }
  uint32_t Speed() const { return Read<uint32_t>(60) + Read<uint32_t>(64); }
  uint8_t State() const { return bytes[69]; }
  template <typename T>
  T Read(size_t at) const {
    // Copying the bytes out avoids reading through a pointer of the wrong type or alignment, since
    // the block is only a byte array.
    T v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
  }
};

class ExportsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_module = LoadLibraryW(WinePathFromEnv("NORR_P2SP_DLL").c_str());
  }
  void SetUp() override {
    ASSERT_NE(s_module, nullptr) << "NORR_P2SP_DLL must name NorrP2SP.dll";
    Init = Bind<InitFn>("Init");
    Uninit = Bind<VoidFn>("Uninit");
    Create = Bind<CreateFn>("CreateP2SPTask");
    Query = Bind<QueryFn>("QueryTask");
    Start = Bind<IdFn>("StartTask");
    Stop = Bind<IdFn>("StopTask");
    SetOption = Bind<OptionFn>("SetP2spOption");
    ASSERT_TRUE(Init && Uninit && Create && Query && Start && Stop && SetOption);
    ResetServer();
    m_dir = MakeScratchDir(L"p2sp");
    m_save = m_dir + L"\\setup.exe";
    InitEngine();
  }
  void TearDown() override {
    if (Uninit) Uninit();
  }
  void InitEngine() {
    Init(0);
    std::wstring seed = L"http://seed.example/";
    SetOption(3, seed.data(), static_cast<int>(seed.size() * 2));
    SetOption(4, L"C:\\log\\", 14);
    // Short timeouts so that failing sources are given up within the test, long enough that a
    // healthy one is not taken for stalled on a busy machine.
    SetU32(100, 4);
    SetU32(101, 5000);
    SetU32(102, 50);
    SetU32(103, 7);
  }
  void SetU32(int code, uint32_t value) { SetOption(code, &value, 4); }
  template <typename F>
  F Bind(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(s_module, name)));
  }
  Record QueryRecord(int id) {
    Record r;
    std::memset(r.bytes, 0, sizeof r.bytes);
    Query(id, r.bytes);
    return r;
  }
  Record RunToEnd(int id) {
    Record r = QueryRecord(id);
    for (int i = 0; i < 6000 && r.State() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      r = QueryRecord(id);
    }
    return r;
  }
  bool WaitForBytes(int id, uint64_t bytes) {
    for (int i = 0; i < 6000; ++i) {
      if (QueryRecord(id).Done() >= bytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string ExpectedMd5() { return ServerGet(L"/_ctl/md5?path=" + kGen).substr(0, 32); }
  std::string FileMd5(const std::wstring& path) {
    std::string bytes = ReadFileBytes(path);
    uint8_t digest[norr::CMd5::kDigestSize];
    norr::Md5Digest(bytes.data(), bytes.size(), digest);
    return norr::HexDigest(digest, sizeof digest);
  }
  // Requests from byte 0 that fetch, not the spans of at most 64 KiB a resume compares first.
  int RequestsFromOffsetZero() {
    std::string log = ServerGet(L"/_ctl/requests.txt");
    int n = 0;
    for (size_t at = log.find(" bytes=0-"); at != std::string::npos; at = log.find(" bytes=0-", at + 1))
      n += std::strtoull(log.c_str() + at + 9, nullptr, 10) >= 64 * 1024;
    return n;
  }

  static HMODULE s_module;
  InitFn Init = nullptr;
  VoidFn Uninit = nullptr;
  CreateFn Create = nullptr;
  QueryFn Query = nullptr;
  IdFn Start = nullptr;
  IdFn Stop = nullptr;
  OptionFn SetOption = nullptr;
  std::wstring m_dir, m_save;
};

HMODULE ExportsTest::s_module = nullptr;

TEST_F(ExportsTest, AllThirteenExportsExistAndTheUncalledOnesAreHarmless) {
  for (const char* name : {"Init", "Login", "Uninit", "CreateP2SPTask", "QueryTask", "StartTask",
                           "StopTask", "StopSeed", "GetFinishMessage", "RemoveTask",
                           "SetConfigInfo", "UpdateRegInfo", "SetP2spOption"})
    EXPECT_NE(GetProcAddress(s_module, name), nullptr) << name;
  for (const char* name : {"Login", "StopSeed", "GetFinishMessage", "SetConfigInfo", "UpdateRegInfo"})
    Bind<VoidFn>(name)();
  // No task has been created in this test, so the id refers to nothing.
  Bind<IdFn>("RemoveTask")(1);
}

TEST_F(ExportsTest, DownloadsCompletelyAndReportsTheRecord) {
  std::string md5 = ExpectedMd5();
  // Fields in the link are separated by bars: b2 carries the size, here 2097929, then the source
  // URL, then h1 with the MD5. The digest is plain ASCII hex, so widening it character by
  // character is enough.
  std::wstring link = L"pdown://b2=" + std::to_wstring(kSize) + L"|" + ServerUrl(kGen) + L"|h1=" +
                      std::wstring(md5.begin(), md5.end());
  int id = Create(nullptr, link.c_str(), m_save.c_str());
  EXPECT_EQ(id, 1) << "task ids start at 1";
  EXPECT_EQ(Start(id), 1);
  Record r = RunToEnd(id);
  EXPECT_EQ(r.State(), 1);
  EXPECT_EQ(r.Total(), kSize);
  EXPECT_EQ(r.Done(), kSize);
  EXPECT_EQ(FileMd5(m_save), md5);
  // The .P2P file beside the target exists while a download is partial, as the resume test checks,
  // and must be gone once it is complete.
  EXPECT_FALSE(FileExists(m_save + L".P2P"));
  EXPECT_EQ(Stop(id), 1) << "stopping a finished task is harmless";
}

// Option 3 naming the installer's torrent: the task joins its swarm, and the mirror's pieces
// are checked by it, through the same exports and record.
TEST_F(ExportsTest, TorrentAsSeedDownloadsThroughTheSwarmSide) {
  const std::wstring logDir = m_dir + L"\\log\\";
  CreateDirectoryW(logDir.c_str(), nullptr);
  // Replaces the log path set by InitEngine, so that the log can be read at the end of the test.
  SetOption(4, logDir.c_str(), static_cast<int>(logDir.size() * 2));
  std::wstring seed = ServerUrl(L"/_torrent/" + std::to_wstring(kSize) + L"?piece=65536");
  SetOption(3, seed.data(), static_cast<int>(seed.size() * 2));
  // Port 0 asks the system for a free port, so a fixed one can't collide with something already
  // listening.
  std::wstring listen = L"127.0.0.1:0";
  SetOption(106, listen.data(), static_cast<int>(listen.size() * 2));
  SetU32(107, 0);
  // A slow mirror, so that the torrent is in before the mirror alone has finished.
  ServerGet(L"/_ctl/defaults?rate=700000");
  std::string md5 = ExpectedMd5();
  std::wstring link = L"pdown://b2=" + std::to_wstring(kSize) + L"|" + ServerUrl(kGen) + L"|h1=" +
                      std::wstring(md5.begin(), md5.end());
  int id = Create(nullptr, link.c_str(), m_save.c_str());
  ASSERT_EQ(Start(id), 1);
  Record r = RunToEnd(id);
  EXPECT_EQ(r.State(), 1);
  EXPECT_EQ(r.Done(), kSize);
  EXPECT_EQ(FileMd5(m_save), md5);
  EXPECT_FALSE(FileExists(m_save + L".P2P"));
  // The mirror alone could also deliver a correct file, so only the log shows that the torrent
  // side took part.
  EXPECT_NE(ReadFileBytes(logDir + L"NorrP2SP.log").find("joined the swarm"), std::string::npos);
}

// The finishing check as the program meets it through the record: paced by option 121 so it
// lasts, it is phase 1 with state 0 and growing checked bytes; a stop in the middle and a start
// go on from where it was; the finished record carries the file's SHA-256 and MD5.
TEST_F(ExportsTest, FinishingCheckIsReportedAndSurvivesAStop) {
  SetU32(121, 512 * 1024);  // about four seconds for this file
  const std::string md5 = ExpectedMd5();
  const std::wstring link = L"pdown://b2=" + std::to_wstring(kSize) + L"|" + ServerUrl(kGen) +
                            L"|h1=" + std::wstring(md5.begin(), md5.end());
  const int id = Create(nullptr, link.c_str(), m_save.c_str());
  ASSERT_EQ(Start(id), 1);
  std::vector<uint64_t> checked;  // in phase 1, in order
  bool stopped = false, onlyStateZero = true, toCheckWasSize = true;
  uint64_t checkedAtStop = 0, firstAfterStart = 0;
  TaskInfoRecord r = {};
  for (int i = 0; i < 12000; ++i) {  // up to two minutes on a busy machine
    Query(id, r.bytes);
    if (GetTaskState(r) != kTaskStateRunning) break;
    if (GetTaskPhase(r) == kTaskPhaseChecking) {
      checked.push_back(GetTaskCheckedBytes(r));
      onlyStateZero = onlyStateZero && GetTaskState(r) == kTaskStateRunning;
      toCheckWasSize = toCheckWasSize && GetTaskBytesToCheck(r) == kSize;
      if (stopped && !firstAfterStart) firstAfterStart = checked.back() + 1;
      if (!stopped && checked.back() >= 512 * 1024) {
        checkedAtStop = checked.back();
        ASSERT_EQ(Stop(id), 1);
        stopped = true;
        for (int j = 0; j < 3000 && GetTaskPhase(r) == kTaskPhaseChecking; ++j) {
          Sleep(10);
          Query(id, r.bytes);
        }
        EXPECT_EQ(GetTaskPhase(r), kTaskPhaseTransferring) << "stopped: no longer checking";
        EXPECT_EQ(GetTaskState(r), kTaskStateRunning);
        EXPECT_FALSE(FileExists(m_save)) << "nothing is presented before the check ends";
        ASSERT_EQ(Start(id), 1);
      }
    }
    Sleep(10);
  }
  ASSERT_EQ(GetTaskState(r), kTaskStateFinished);
  ASSERT_TRUE(stopped) << "the task never said it was checking";
  EXPECT_TRUE(onlyStateZero);
  EXPECT_TRUE(toCheckWasSize);
  ASSERT_NE(firstAfterStart, 0u) << "checking again after the start";
  EXPECT_GE(firstAfterStart - 1, checkedAtStop) << "the check went on, not from byte 0";
  EXPECT_TRUE(std::is_sorted(checked.begin(), checked.end())) << "never back to an earlier byte";
  EXPECT_LT(checked.front(), checked.back()) << "the check's progress moved";
  EXPECT_EQ(GetTaskPhase(r), kTaskPhaseTransferring);
  const GeneratedDigests expected = DigestsOfGenerated(kSize);
  uint8_t sha256[kTaskSha256Size] = {}, digest[kTaskMd5Size] = {};
  EXPECT_EQ(GetTaskDigestFlags(r), kTaskDigestSha256 | kTaskDigestMd5);
  ASSERT_TRUE(GetTaskSha256(r, sha256));
  ASSERT_TRUE(GetTaskMd5(r, digest));
  EXPECT_EQ(0, std::memcmp(sha256, expected.sha256, sizeof sha256));
  EXPECT_EQ(0, std::memcmp(digest, expected.md5, sizeof digest));
  EXPECT_EQ(FileMd5(m_save), md5);
  EXPECT_FALSE(FileExists(m_save + L".P2P"));
}

TEST_F(ExportsTest, ConcurrentTasksOnFaultyServersStillGiveTheExactFile) {
  const std::wstring dead = L"http://127.0.0.1:1/gone";
  const std::wstring links[] = {
      ServerUrl(kGen + L"?norange=1"),
      ServerUrl(kGen + L"?short206=70000"),
      ServerUrl(kGen + L"?status=500&fail_first=2"),
      ServerUrl(kGen + L"?cut=250000"),
      ServerUrl(kGen + L"?stall_after=100000&faults_first=2"),
      ServerUrl(kGen + L"?status=503&retry_after=1&fail_first=1"),
      L"pdown://" + dead + L"|" + ServerUrl(kGen + L"?second=1"),
  };
  const int count = sizeof links / sizeof links[0];
  // Every task is started before any is waited for, so that they really overlap.
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) {
    std::wstring path = m_dir + L"\\f" + std::to_wstring(i) + L".bin";
    ids.push_back(Create(nullptr, links[i].c_str(), path.c_str()));
    Start(ids.back());
  }
  // One digest serves for all: the query strings change how the server answers, not which
  // generated file is served.
  std::string md5 = ExpectedMd5();
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(RunToEnd(ids[i]).State(), 1) << i;
    EXPECT_EQ(FileMd5(m_dir + L"\\f" + std::to_wstring(i) + L".bin"), md5) << i;
  }
}

TEST_F(ExportsTest, FileChangedBetweenRunsIsNotMixed) {
  std::wstring url = ServerUrl(kGen + L"?rate=300000");
  int id = Create(nullptr, url.c_str(), m_save.c_str());
  Start(id);
  ASSERT_TRUE(WaitForBytes(id, 400000));
  Stop(id);
  // The engine is closed before the server's file changes, so the old content can only come from
  // what was left on disk. The second task uses the same URL and save path and therefore meets
  // those leftovers.
  Uninit();
  ServerGet(L"/_ctl/mutate?path=" + kGen);
  InitEngine();
  int again = Create(nullptr, url.c_str(), m_save.c_str());
  Start(again);
  EXPECT_EQ(RunToEnd(again).State(), 1);
  EXPECT_EQ(FileMd5(m_save), ExpectedMd5()) << "the new file, nothing of the old";
}

TEST_F(ExportsTest, UnknownIdsAreIgnored) {
  EXPECT_EQ(Start(-1), 0);
  EXPECT_EQ(Stop(-1), 0);
  EXPECT_EQ(Start(42), 0);
  Record r = QueryRecord(42);
  for (uint8_t b : r.bytes) ASSERT_EQ(b, 0);
}

TEST_F(ExportsTest, StopThenStartResumesAndSoDoesANewEngine) {
  std::wstring url = ServerUrl(kGen + L"?rate=300000");
  // The first argument is null in the other tests. Here it is a non-null value that is no valid
  // address, so dereferencing it would crash.
  int id = Create(reinterpret_cast<void*>(1), url.c_str(), m_save.c_str());
  Start(id);
  ASSERT_TRUE(WaitForBytes(id, 300000));
  EXPECT_EQ(Stop(id), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A stopped task reports the same state 0 as a running one; what shows the stop is Stop's result
  // and the .P2P file that remains.
  EXPECT_EQ(QueryRecord(id).State(), 0);
  EXPECT_TRUE(FileExists(m_save + L".P2P"));
  Start(id);
  // The target lies well above the 300000 bytes of the first wait, so it takes fresh progress
  // after the restart to reach it.
  ASSERT_TRUE(WaitForBytes(id, 900000));
  // The program quits: tasks stopped, engine closed; a later run creates the task anew.
  Stop(id);
  Uninit();
  InitEngine();
  int again = Create(nullptr, url.c_str(), m_save.c_str());
  EXPECT_EQ(Start(again), 1);
  EXPECT_EQ(RunToEnd(again).State(), 1);
  EXPECT_EQ(FileMd5(m_save), ExpectedMd5());
  // The single request from offset 0 is the very first start. Both the restart in the same engine
  // and the one after Uninit must continue from saved progress.
  EXPECT_EQ(RequestsFromOffsetZero(), 1) << "neither restart fetched the beginning again";
}

TEST_F(ExportsTest, FailuresReportStatesFiveAndSix) {
  std::wstring dead = L"pdown://" + ServerUrl(kGen + L"?status=404") + L"|" +
                      ServerUrl(kGen + L"?status=503");
  int sources = Create(nullptr, dead.c_str(), m_save.c_str());
  Start(sources);
  // The parent directories do not exist, so the source is good and the failure is purely local:
  // state 6, where two failing sources give 5.
  std::wstring unwritable = m_dir + L"\\missing\\deeper\\setup.exe";
  int local = Create(nullptr, ServerUrl(kGen).c_str(), unwritable.c_str());
  Start(local);
  std::wstring wrongMd5 = L"pdown://" + ServerUrl(kGen) + L"|h1=0123456789abcdef0123456789abcdef";
  std::wstring checked = m_dir + L"\\checked.exe";
  int hash = Create(nullptr, wrongMd5.c_str(), checked.c_str());
  Start(hash);
  EXPECT_EQ(RunToEnd(sources).State(), 5);
  EXPECT_EQ(RunToEnd(local).State(), 6);
  EXPECT_EQ(RunToEnd(hash).State(), 6);
  EXPECT_FALSE(FileExists(m_save));
  EXPECT_FALSE(FileExists(checked)) << "a file that fails its MD5 is not presented as complete";
}

TEST_F(ExportsTest, BeforeInitNothingStartsAndOptionsWaitForInit) {
  // SetUp has already started an engine, so it is closed first. The thread count below is then a
  // baseline without one.
  Uninit();
  const std::wstring logDir = m_dir + L"\\log\\";
  CreateDirectoryW(logDir.c_str(), nullptr);
  const int threads = ThreadCount();
  EXPECT_EQ(SetOption(4, logDir.c_str(), static_cast<int>(logDir.size() * 2)), 1);
  EXPECT_EQ(Create(nullptr, ServerUrl(kGen).c_str(), m_save.c_str()), 0) << "no task before Init";
  EXPECT_EQ(Start(1), 0);
  EXPECT_EQ(ThreadCount(), threads) << "no engine thread before Init";
  // Init is called directly because InitEngine would set option 4 again and hide whether the
  // earlier value survived.
  ASSERT_EQ(Init(0), 1);
  EXPECT_GT(ThreadCount(), threads);
  int id = Create(nullptr, ServerUrl(kGen).c_str(), m_save.c_str());
  EXPECT_EQ(Start(id), 1);
  EXPECT_EQ(RunToEnd(id).State(), 1);
  EXPECT_TRUE(FileExists(logDir + L"NorrP2SP.log")) << "the option given before Init applies";
}

// FreeLibrary must never stop an engine from DllMain: before Init there is none to stop; a
// running one keeps its library loaded until Uninit or the end of the process.
TEST_F(ExportsTest, UnloadingTheLibraryNeverWaitsForTheEngine) {
  // A separate process is needed because this one keeps the library loaded for the whole suite.
  // The child's exit code 10 is the expected result; a hang would give -1. The scratch path has no
  // trailing backslash, which would otherwise escape the closing quote.
  EXPECT_EQ(RunUnloadChild(L"before-init \"" + m_dir + L"\""), 10);
  EXPECT_EQ(RunUnloadChild(L"running \"" + ServerUrl(kGen + L"?rate=100000") + L"\" \"" + m_dir +
                           L"\""),
            10);
}

// The program's exit while one task hashes a large file and the others have checkpoints
// queued: Uninit returns, round after round.
TEST_F(ExportsTest, UninitWhileATaskVerifiesReturns) {
  const std::wstring big = m_dir + L"\\big.bin";
  // The file is put at the save path before the task exists, so there are 768 MiB to read without
  // any download.
  ASSERT_TRUE(MakeSparseFile(big, 768ull * 1024 * 1024));
  const std::wstring verifyLink =
      L"PDown://b7=1|" + ServerUrl(kGen) + L"|h1=00000000000000000000000000000000";
  for (int round = 0; round < 6; ++round) {
    // Needed in every round, since each one ends by starting a new engine.
    SetU32(105, 1);  // every tick queues a checkpoint
    Start(Create(nullptr, verifyLink.c_str(), big.c_str()));
    for (int i = 0; i < 5; ++i) {
      std::wstring path = m_dir + L"\\t" + std::to_wstring(i) + L".bin";
      Start(Create(nullptr, ServerUrl(kGen + L"?rate=200000").c_str(), path.c_str()));
    }
    // Gives the six tasks time to get going; the rate limit keeps the five downloads far from
    // finished.
    Sleep(150);
    // Uninit runs on a thread of its own so that the wait can be limited to 30 seconds; called
    // directly, a hang would block the whole test run.
    HANDLE thread = CreateThread(nullptr, 0, &CallUninit, reinterpret_cast<void*>(Uninit), 0, nullptr);
    if (WaitForSingleObject(thread, 30000) != WAIT_OBJECT_0) {
      // The stuck engine cannot be failed gracefully.
      std::fprintf(stderr, "round %d: Uninit waits on itself\n", round);
      // TerminateProcess does not flush the C runtime's streams, so the message is pushed out
      // first.
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 1);
    }
    CloseHandle(thread);
    // Starts the next round's engine and, after the last round, leaves one for TearDown to close.
    InitEngine();
  }
  DeleteFileW(big.c_str());
}

}  // namespace

