// The engine core against the loopback fault server: what ends up in the file, and which
// state the task reports, for each way a server or the disk can misbehave.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "engine.h"
#include "engine/task_info.h"
#include "engine_slot.h"
#include "front_rules.h"
#include "generated_digests.h"
#include "source_error.h"
#include "test_server.h"

using namespace norr::p2sp;

namespace {

constexpr uint64_t kSize = 3 * 1024 * 1024 + 12345;  // not a multiple of any piece or buffer
const std::string kGen = "/_gen/" + std::to_string(kSize);

// Failing sources are given up within the test; a healthy one is not taken for stalled on a
// busy machine (a stall or a silent connect the server makes lasts for ever).
EngineOptions FastOptions() {
  EngineOptions o;
  o.connections = 4;
  o.stallTimeoutMs = 5000;
  o.connectTimeoutMs = 10000;
  o.checkpointIntervalMs = 200;
  o.mirror.backoffBaseMs = 50;
  o.mirror.backoffMaxMs = 1000;
  o.mirror.maxConsecutiveFailures = 5;
  return o;
}

TaskStatus RunToEnd(Engine& engine, int id, int timeoutMs = 120000) {
  TaskStatus s;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    engine.QueryTask(id, &s);
    if (s.state != kStateRunning) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return s;
}

// Waits until the task has at least `bytes` downloaded.
bool WaitForProgress(Engine& engine, int id, uint64_t bytes, int timeoutMs = 60000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  TaskStatus s;
  while (std::chrono::steady_clock::now() < until) {
    engine.QueryTask(id, &s);
    if (s.downloaded >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The task's record as the program reads it.
TaskInfoRecord RecordOf(Engine& engine, int id) {
  TaskStatus s;
  engine.QueryTask(id, &s);
  TaskInfoRecord r;
  std::memset(r.bytes, 0, sizeof r.bytes);
  FillTaskInfoRecord(s, r.bytes);
  return r;
}

// The finished file's digests in the record are those of the bytes the server serves.
void ExpectDigestsOfGenerated(const TaskInfoRecord& r, uint64_t size) {
  const GeneratedDigests expected = DigestsOfGenerated(size);
  uint8_t sha256[kTaskSha256Size] = {}, md5[kTaskMd5Size] = {};
  EXPECT_EQ(GetTaskDigestFlags(r), kTaskDigestSha256 | kTaskDigestMd5);
  ASSERT_TRUE(GetTaskSha256(r, sha256));
  ASSERT_TRUE(GetTaskMd5(r, md5));
  EXPECT_EQ(0, std::memcmp(sha256, expected.sha256, sizeof sha256)) << "SHA-256";
  EXPECT_EQ(0, std::memcmp(md5, expected.md5, sizeof md5)) << "MD5";
}

// What the record showed while a task ran: the checked bytes of every look in the checking
// phase, and whether that phase ever came with another state than 0 or another total.
struct CheckWatch {
  std::vector<uint64_t> checked;
  bool onlyStateZero = true;
  bool toCheckWasSize = true;
  TaskInfoRecord last;
};

// Looks at the record until `enough` says so or the task ends.
CheckWatch WatchCheck(Engine& engine, int id, uint64_t size,
                      const std::function<bool(const TaskInfoRecord&)>& enough) {
  CheckWatch watch;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < until) {
    watch.last = RecordOf(engine, id);
    if (GetTaskPhase(watch.last) == kTaskPhaseChecking) {
      watch.checked.push_back(GetTaskCheckedBytes(watch.last));
      watch.onlyStateZero = watch.onlyStateZero && GetTaskState(watch.last) == kTaskStateRunning;
      watch.toCheckWasSize = watch.toCheckWasSize && GetTaskBytesToCheck(watch.last) == size;
    }
    if (GetTaskState(watch.last) != kTaskStateRunning || enough(watch.last)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return watch;
}

const auto kToTheEnd = [](const TaskInfoRecord&) { return false; };

struct LoggedRequest {
  std::string target;
  std::string range;
};

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = new std::string(MakeTempDir());
    s_server = new TestServer(*s_root);
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_root;
  }
  void SetUp() override {
    ASSERT_TRUE(s_server->Running()) << "set NORR_TESTSERVER to the test server script";
    s_server->Get("/_ctl/reset");
    m_dir = MakeTempDir();
    m_save = m_dir + "/setup.exe";
    m_expectedMd5 = Md5Of(kGen);
  }
  std::string Md5Of(const std::string& path) {
    std::string md5 = s_server->Get("/_ctl/md5?path=" + path);
    return md5.substr(0, 32);
  }
  std::string Url(const std::string& query = "") { return s_server->Url(kGen + query); }
  std::vector<LoggedRequest> Requests() {
    std::vector<LoggedRequest> out;
    std::istringstream in(s_server->Get("/_ctl/requests.txt"));
    std::string seq, method, target, range;
    while (in >> seq >> method >> target) {
      std::getline(in, range);
      out.push_back({target, range.empty() ? "" : range.substr(1)});
    }
    return out;
  }
  void ExpectCompleteFile() {
    EXPECT_EQ(FileMd5(m_save), m_expectedMd5);
    EXPECT_FALSE(FileExists(m_save + ".P2P"));
    EXPECT_FALSE(FileExists(m_save + ".P2P.map"));
  }

  static std::string* s_root;
  static TestServer* s_server;
  std::string m_dir, m_save, m_expectedMd5;
};

std::string* EngineTest::s_root = nullptr;
TestServer* EngineTest::s_server = nullptr;

struct FaultCase {
  const char* name;
  std::vector<std::string> mirrorQueries;  // "dead" means a port nobody listens on
  bool withSizeAndHash;
};

class FaultTest : public EngineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EndsWithTheExactFile) {
  const FaultCase& c = GetParam();
  std::string link = "pdown://";
  if (c.withSizeAndHash) link += "b2=" + std::to_string(kSize) + "|h1=" + m_expectedMd5 + "|";
  for (const std::string& q : c.mirrorQueries)
    link += (q == "dead" ? std::string("http://127.0.0.1:1/gone") : Url(q)) + "|";
  Engine engine(FastOptions());
  int id = engine.CreateTask(link, m_save);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(engine.StartTask(id));
  TaskStatus s = RunToEnd(engine, id);
  EXPECT_EQ(s.state, kStateFinished);
  EXPECT_EQ(s.totalSize, kSize);
  EXPECT_EQ(s.downloaded, kSize);
  ExpectCompleteFile();
  ExpectDigestsOfGenerated(RecordOf(engine, id), kSize);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FaultTest,
    ::testing::Values(
        FaultCase{"plain_with_size_and_md5", {""}, true},
        FaultCase{"plain_learning_the_size", {""}, false},
        FaultCase{"no_content_length", {"?nolength=1"}, false},
        FaultCase{"no_length_nor_ranges", {"?nolength=1&norange=1"}, false},
        // A body that ends with its connection may have been cut: it is not the whole file.
        FaultCase{"no_length_cut_once", {"?nolength=1&norange=1&cut=100000&faults_first=1"}, false},
        FaultCase{"ignores_range", {"?norange=1"}, false},
        FaultCase{"ignores_range_size_known", {"?norange=1"}, true},
        FaultCase{"shorter_206", {"?short206=100000"}, false},
        FaultCase{"error_page_500", {"?status=500&fail_first=3"}, true},
        FaultCase{"cut_mid_body", {"?cut=100000"}, false},
        FaultCase{"stalled_connection", {"?stall_after=100000&faults_first=2"}, false},
        FaultCase{"retry_after_503", {"?status=503&retry_after=1&fail_first=1"}, false},
        FaultCase{"wrong_content_range_on_one_mirror", {"?range_shift=7", ""}, true},
        FaultCase{"one_dead_mirror_of_two", {"dead", ""}, false},
        FaultCase{"slow_first_connection", {"?rate=8000&faults_first=1"}, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, RetryAfterIsWaitedFor) {
  Engine engine(FastOptions());
  int id = engine.CreateTask(Url("?status=503&retry_after=1&fail_first=1"), m_save);
  engine.StartTask(id);
  auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(RunToEnd(engine, id).state, kStateFinished);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(900));
  ExpectCompleteFile();
}

TEST_F(EngineTest, SourcesFailingEndInStateFiveWithNothingWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
  } cases[] = {
      {"404 and 500", {Url("?status=404"), Url("?status=500")}},
      {"only a wrong Content-Range", {Url("?range_shift=3")}},
      {"other size than the link says", {Url("")}},
      {"no server", {"http://127.0.0.1:1/x"}},
  };
  for (const Case& c : cases) {
    std::string link = "pdown://";
    if (std::string(c.name).find("other size") != std::string::npos) link += "b2=1000|";
    for (auto& u : c.urls) link += u + "|";
    std::string save = m_dir + "/" + std::to_string(&c - cases) + ".bin";
    Engine engine(FastOptions());
    int id = engine.CreateTask(link, save);
    engine.StartTask(id);
    TaskStatus s = RunToEnd(engine, id);
    EXPECT_EQ(s.state, kStateSourcesFailed) << c.name;
    EXPECT_EQ(s.downloaded, 0u) << c.name;
    EXPECT_FALSE(FileExists(save)) << c.name;
    EXPECT_FALSE(FileExists(save + ".P2P")) << c.name << ": nothing to resume, nothing left";
    EXPECT_FALSE(FileExists(save + ".P2P.map")) << c.name;
  }
}

TEST_F(EngineTest, StoppedBeforeAnyByteLeavesNothingBehind) {
  Engine engine(FastOptions());
  int id = engine.CreateTask(Url("?stall=1"), m_save);
  engine.StartTask(id);
  // Started: its partial file is there and its request reached the server, which sends no byte.
  for (int i = 0; i < 6000 && (Requests().empty() || !FileExists(m_save + ".P2P")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(Requests().empty()) << "the task did start";
  ASSERT_TRUE(FileExists(m_save + ".P2P"));
  engine.StopTask(id);
  TaskStatus s;
  for (int i = 0; i < 6000 && (engine.QueryTask(id, &s), s.active); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(FileExists(m_save + ".P2P"));
  EXPECT_FALSE(FileExists(m_save + ".P2P.map"));
}

TEST_F(EngineTest, LocalFailuresEndInStateSix) {
  {  // a directory that cannot exist: its parent is a file
    std::ofstream(m_dir + "/file") << "x";
    Engine engine(FastOptions());
    int id = engine.CreateTask(Url(), m_dir + "/file/sub/setup.exe");
    engine.StartTask(id);
    EXPECT_EQ(RunToEnd(engine, id).state, kStateLocalFailure);
  }
  {  // the MD5 the link gives does not match
    Engine engine(FastOptions());
    int id = engine.CreateTask("pdown://" + Url() + "|h1=00000000000000000000000000000000", m_save);
    engine.StartTask(id);
    EXPECT_EQ(RunToEnd(engine, id).state, kStateLocalFailure);
    EXPECT_FALSE(FileExists(m_save));
    EXPECT_FALSE(FileExists(m_save + ".P2P")) << "its bytes are not trusted again";
  }
}

TEST_F(EngineTest, DiskFullEndsInStateSix) {
  // A file size limit makes writes past 512 KiB fail as a full disk would.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {512 * 1024, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  TaskStatus s;
  TaskReport report;
  {
    Engine engine(FastOptions());
    int id = engine.CreateTask(Url(), m_save);
    engine.StartTask(id);
    s = RunToEnd(engine, id);
    engine.QueryReport(id, &report);
  }
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(s.state, kStateLocalFailure);
  EXPECT_FALSE(FileExists(m_save));
  // The system's reason, not only that writing failed.
  EXPECT_NE(report.failure.find(std::strerror(EFBIG)), std::string::npos) << report.failure;
}

// A resumed run compares a few spans of at most 64 KiB of what it holds (the first among
// them) with the mirror before it adds anything: a check, not a second fetch.
bool IsResumeSample(const std::string& range) {
  unsigned long long first = 0, last = 0;
  return std::sscanf(range.c_str(), "bytes=%llu-%llu", &first, &last) == 2 &&
         last - first < 64 * 1024;
}

TEST_F(EngineTest, StopThenStartInTheSameProcessResumes) {
  Engine engine(FastOptions());
  int id = engine.CreateTask(Url("?rate=400000"), m_save);
  engine.StartTask(id);
  ASSERT_TRUE(WaitForProgress(engine, id, 600000));
  engine.StopTask(id);
  TaskStatus paused;
  for (int i = 0; i < 6000 && (engine.QueryTask(id, &paused), paused.active); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(paused.state, kStateRunning);
  EXPECT_EQ(paused.serverSpeed, 0u);
  EXPECT_TRUE(FileExists(m_save + ".P2P"));
  size_t before = Requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Requests().size(), before) << "a stopped task makes no requests";
  engine.StartTask(id);
  EXPECT_EQ(RunToEnd(engine, id).state, kStateFinished);
  ExpectCompleteFile();
  int fromStart = 0;
  for (auto& r : Requests()) fromStart += r.range.rfind("bytes=0-", 0) == 0 && !IsResumeSample(r.range);
  EXPECT_EQ(fromStart, 1) << "the resumed run does not fetch the beginning again";
}

TEST_F(EngineTest, NewProcessResumesFromThePartialFile) {
  {
    Engine engine(FastOptions());
    int id = engine.CreateTask(Url("?rate=400000"), m_save);
    engine.StartTask(id);
    ASSERT_TRUE(WaitForProgress(engine, id, 600000));
  }  // engine gone, as at the end of a process
  ASSERT_TRUE(FileExists(m_save + ".P2P"));
  size_t firstRun = Requests().size();
  Engine engine(FastOptions());
  int id = engine.CreateTask(Url("?rate=400000"), m_save);
  // Before it starts, the task already reports what the partial file holds.
  EXPECT_TRUE(WaitForProgress(engine, id, 400000));
  TaskStatus created;
  engine.QueryTask(id, &created);
  EXPECT_EQ(created.totalSize, kSize);
  engine.StartTask(id);
  EXPECT_EQ(RunToEnd(engine, id).state, kStateFinished);
  ExpectCompleteFile();
  auto requests = Requests();
  for (size_t i = firstRun; i < requests.size(); ++i) {
    if (!IsResumeSample(requests[i].range)) {
      EXPECT_EQ(requests[i].range.rfind("bytes=0-", 0), std::string::npos) << requests[i].range;
    }
  }
}

TEST_F(EngineTest, FileChangedBetweenRunsIsDownloadedAnewNotMixed) {
  const std::string path = "/_gen/2000000";
  const std::string url = s_server->Url(path);
  s_server->Get("/_ctl/defaults?rate=300000");  // slow enough to stop half-way
  {
    Engine engine(FastOptions());
    int id = engine.CreateTask(url, m_save);
    engine.StartTask(id);
    ASSERT_TRUE(WaitForProgress(engine, id, 400000));
  }
  s_server->Get("/_ctl/defaults?rate=");  // every resumed connection learns of it at once
  std::string oldMd5 = Md5Of(path);
  s_server->Get("/_ctl/mutate?path=" + path);
  std::string newMd5 = Md5Of(path);
  ASSERT_NE(oldMd5, newMd5);
  Engine engine(FastOptions());
  int id = engine.CreateTask(url, m_save);
  engine.StartTask(id);
  EXPECT_EQ(RunToEnd(engine, id).state, kStateFinished);
  EXPECT_EQ(FileMd5(m_save), newMd5);
  s_server->Get("/_ctl/reset");
}

TEST_F(EngineTest, ExistingVerifiedFileFinishesWithoutRequests) {
  {
    Engine engine(FastOptions());
    int id = engine.CreateTask(Url(), m_save);
    engine.StartTask(id);
    ASSERT_EQ(RunToEnd(engine, id).state, kStateFinished);
  }
  s_server->Get("/_ctl/reset");
  Engine engine(FastOptions());
  int id = engine.CreateTask("PDown://b7=1|" + Url() + "|h1=" + m_expectedMd5, m_save);
  engine.StartTask(id);
  EXPECT_EQ(RunToEnd(engine, id).state, kStateFinished);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(FileMd5(m_save), m_expectedMd5);
}

// A check paced to outlast a stall period: the record says "checking" with state 0 and a
// growing count of the file's bytes, and the finished task carries the file's digests.
TEST_F(EngineTest, FinishingIsACheckOfItsOwnWithProgressAndTheFilesDigests) {
  EngineOptions options = FastOptions();
  options.finishCheckPace = 1024 * 1024;  // about three seconds for this file
  Engine engine(options);
  int id = engine.CreateTask(
      "pdown://b2=" + std::to_string(kSize) + "|" + Url() + "|h1=" + m_expectedMd5, m_save);
  ASSERT_TRUE(engine.StartTask(id));
  const CheckWatch watch = WatchCheck(engine, id, kSize, kToTheEnd);
  ASSERT_EQ(GetTaskState(watch.last), kTaskStateFinished);
  ASSERT_FALSE(watch.checked.empty()) << "the task never said it was checking";
  EXPECT_TRUE(watch.onlyStateZero) << "checking is no failure";
  EXPECT_TRUE(watch.toCheckWasSize);
  EXPECT_TRUE(std::is_sorted(watch.checked.begin(), watch.checked.end()));
  EXPECT_LT(watch.checked.front(), watch.checked.back()) << "the check's progress moved";
  EXPECT_TRUE(std::any_of(watch.checked.begin(), watch.checked.end(),
                          [](uint64_t c) { return c > 0 && c < kSize; }));
  EXPECT_EQ(GetTaskPhase(watch.last), kTaskPhaseTransferring);
  EXPECT_EQ(GetTaskCheckedBytes(watch.last), 0u);
  ExpectDigestsOfGenerated(watch.last, kSize);
  ExpectCompleteFile();
}

// The window restarts a task it thinks stalled: a stop in the middle of the check and a start
// go on with the check from where it was, and end with the file and its digests.
TEST_F(EngineTest, StopWhileCheckingThenStartFinishesFromWhereTheCheckWas) {
  EngineOptions options = FastOptions();
  options.finishCheckPace = 1024 * 1024;
  Engine engine(options);
  int id = engine.CreateTask(
      "pdown://b2=" + std::to_string(kSize) + "|" + Url() + "|h1=" + m_expectedMd5, m_save);
  ASSERT_TRUE(engine.StartTask(id));
  const CheckWatch first = WatchCheck(engine, id, kSize, [](const TaskInfoRecord& r) {
    return GetTaskPhase(r) == kTaskPhaseChecking && GetTaskCheckedBytes(r) >= 1024 * 1024;
  });
  ASSERT_EQ(GetTaskPhase(first.last), kTaskPhaseChecking);
  const uint64_t checkedAtStop = GetTaskCheckedBytes(first.last);
  ASSERT_TRUE(engine.StopTask(id));
  TaskStatus s;
  for (int i = 0; i < 3000 && (engine.QueryTask(id, &s), s.active); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(s.active);
  const TaskInfoRecord stopped = RecordOf(engine, id);
  EXPECT_EQ(GetTaskState(stopped), kTaskStateRunning);
  EXPECT_EQ(GetTaskPhase(stopped), kTaskPhaseTransferring);
  EXPECT_FALSE(FileExists(m_save)) << "nothing is presented before the check ends";
  ASSERT_TRUE(engine.StartTask(id));
  const CheckWatch second = WatchCheck(engine, id, kSize, kToTheEnd);
  ASSERT_EQ(GetTaskState(second.last), kTaskStateFinished);
  ASSERT_FALSE(second.checked.empty());
  EXPECT_GE(second.checked.front(), checkedAtStop) << "the check went on, not from byte 0";
  EXPECT_TRUE(std::is_sorted(second.checked.begin(), second.checked.end()));
  EXPECT_TRUE(second.onlyStateZero);
  ExpectDigestsOfGenerated(second.last, kSize);
  ExpectCompleteFile();
}

// The digests follow the front of the held bytes while the rest downloads: the mirror cuts
// every answer at 12 MiB until the test lets it serve the rest, and by then the front hasher
// has read past its first step, so the finishing check starts from there.
TEST_F(EngineTest, TheFrontIsHashedWhileTheRestDownloads) {
  constexpr uint64_t kBig = 24 * 1024 * 1024, kCut = 12 * 1024 * 1024;
  const std::string path = "/_gen/" + std::to_string(kBig);
  s_server->Get("/_ctl/defaults?cut_at=" + std::to_string(kCut));
  EngineOptions options = FastOptions();
  options.mirror.maxConsecutiveFailures = 1000000;  // the cut mirror is never given up
  options.mirror.backoffMaxMs = 200;
  Engine engine(options);
  const std::string logDir = m_dir + "/log";
  ASSERT_EQ(mkdir(logDir.c_str(), 0755), 0);
  const std::u16string wide(logDir.begin(), logDir.end());
  engine.SetOption(kOptionLogDirectory, wide.data(), wide.size() * 2);
  int id = engine.CreateTask("pdown://b2=" + std::to_string(kBig) + "|" + s_server->Url(path) +
                                 "|h1=" + Md5Of(path),
                             m_save);
  ASSERT_TRUE(engine.StartTask(id));
  TaskStatus s;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < until && engine.QueryTask(id, &s) &&
         s.state == kStateRunning && s.frontHashed < kFrontStepBytes)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(s.frontHashed, kFrontStepBytes);
  EXPECT_LE(s.frontHashed, kCut) << "nothing past the held front";
  EXPECT_EQ(s.state, kStateRunning);
  EXPECT_LT(s.downloaded, kBig);
  s_server->Get("/_ctl/defaults?cut_at=");
  const TaskStatus done = RunToEnd(engine, id, 120000);
  ASSERT_EQ(done.state, kStateFinished);
  ExpectDigestsOfGenerated(RecordOf(engine, id), kBig);
  EXPECT_EQ(FileMd5(m_save), Md5Of(path));
  std::ifstream log(logDir + "/NorrP2SP.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const size_t at = text.find("checking the file from byte ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GE(std::stoull(text.substr(at + 28)), kFrontStepBytes) << "only the tail was left";
}

TEST_F(EngineTest, LogsOnlyIntoAnExistingDirectory) {
  auto setLogDir = [](Engine& engine, const std::string& dir) {
    std::u16string wide(dir.begin(), dir.end());
    engine.SetOption(kOptionLogDirectory, wide.data(), wide.size() * 2);
  };
  {
    Engine engine(FastOptions());
    setLogDir(engine, m_dir + "/nolog/");
    int id = engine.CreateTask(Url(), m_save);
    engine.StartTask(id);
    ASSERT_EQ(RunToEnd(engine, id).state, kStateFinished);
  }
  EXPECT_FALSE(FileExists(m_dir + "/nolog"));
  mkdir((m_dir + "/log").c_str(), 0755);
  Engine engine(FastOptions());
  setLogDir(engine, m_dir + "/log/");
  int id = engine.CreateTask(Url(), m_dir + "/second.exe");
  engine.StartTask(id);
  ASSERT_EQ(RunToEnd(engine, id).state, kStateFinished);
  EXPECT_TRUE(FileExists(m_dir + "/log/NorrP2SP.log"));
}

// Shutdown while one task hashes a large file on the background worker and the others have
// checkpoints queued behind that hash: the engine must not wait on itself.
TEST_F(EngineTest, ShutdownWhileATaskVerifiesReturns) {
  const std::string big = m_dir + "/big.bin";
  std::ofstream(big).close();
  ASSERT_EQ(truncate(big.c_str(), 768ll * 1024 * 1024), 0);  // sparse: costs no disk
  const std::string wrongMd5 = "|h1=00000000000000000000000000000000";
  EngineOptions options = FastOptions();
  options.checkpointIntervalMs = 1;  // every tick queues a checkpoint
  for (int round = 0; round < 12; ++round) {
    auto engine = std::make_unique<Engine>(options);
    int verifying = engine->CreateTask("PDown://b7=1|" + Url() + wrongMd5, big);
    ASSERT_TRUE(engine->StartTask(verifying));
    for (int i = 0; i < 6; ++i) {
      int id = engine->CreateTask(Url("?rate=200000"), m_dir + "/t" + std::to_string(i) + ".bin");
      engine->StartTask(id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // A deadlock cannot be failed gracefully: the stuck thread would hang the test binary.
    auto shutdown = std::async(std::launch::async, [&engine] { engine.reset(); });
    if (shutdown.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fprintf(stderr, "round %d: the engine's shutdown waits on itself\n", round);
      std::_Exit(1);
    }
  }
  unlink(big.c_str());
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

EngineOptions SwarmOptionsFor(const std::string& seed, const std::string& listen) {
  EngineOptions o = FastOptions();
  o.seed = seed;
  o.swarm.listenInterfaces = listen;
  o.swarm.discovery = false;
  return o;
}

// A seeds what it fetched from its mirror; B's only mirror is dead, so every byte it gets comes
// from A, and the record tells them apart: peer speed, no server speed.
TEST_F(EngineTest, BytesFromPeersAreReportedAsPeerSpeed) {
  const std::string torrent = s_server->Url("/_torrent/" + std::to_string(kSize) + "?piece=65536");
  const int portA = FreeLoopbackPort();
  EngineOptions optionsA = SwarmOptionsFor(torrent, "127.0.0.1:" + std::to_string(portA));
  optionsA.swarm.localUploadLimitBytes = 1 << 20;  // slow enough for a speed to be measured
  Engine seeder(optionsA);
  ASSERT_EQ(mkdir((m_dir + "/a").c_str(), 0755), 0);
  // Slow enough that the torrent is in before the mirror has sent the whole file: only a task
  // that joined its swarm seeds. (A default, as the swarm takes no local web seed with a query.)
  s_server->Get("/_ctl/defaults?rate=1000000");
  int a = seeder.CreateTask(Url(), m_dir + "/a/setup.exe");
  seeder.StartTask(a);
  const TaskStatus seeded = RunToEnd(seeder, a);
  s_server->Get("/_ctl/defaults?rate=");
  ASSERT_EQ(seeded.state, kStateFinished);
  EXPECT_EQ(FileMd5(m_dir + "/a/setup.exe"), m_expectedMd5);

  EngineOptions optionsB = SwarmOptionsFor(torrent, "127.0.0.1:0");
  optionsB.swarm.peers = {"127.0.0.1:" + std::to_string(portA)};
  Engine leecher(optionsB);
  // The link's size proves the torrent is of this file (with its name): the mirror cannot.
  int b = leecher.CreateTask("pdown://http://127.0.0.1:1/setup.exe|b2=" + std::to_string(kSize) + "|",
                             m_save);
  leecher.StartTask(b);
  uint32_t peerSpeed = 0, serverSpeed = 0;
  TaskStatus s;
  for (int i = 0; i < 1500; ++i) {
    leecher.QueryTask(b, &s);
    peerSpeed = std::max(peerSpeed, s.peerSpeed);
    serverSpeed = std::max(serverSpeed, s.serverSpeed);
    if (s.state != kStateRunning) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(s.state, kStateFinished);
  ExpectCompleteFile();
  // Read as the swarm's pieces reached the disk: the digests are the file's.
  ExpectDigestsOfGenerated(RecordOf(leecher, b), kSize);
  EXPECT_GT(peerSpeed, 0u);
  EXPECT_EQ(serverSpeed, 0u);
}

TEST(SourceErrorTest, SaysInWordsWhatWentWrong) {
  EXPECT_EQ(DescribeTransportError(CURLE_COULDNT_CONNECT, ECONNREFUSED), "connection refused");
  EXPECT_EQ(DescribeTransportError(CURLE_COULDNT_CONNECT, ETIMEDOUT), "connection timed out");
  EXPECT_EQ(DescribeTransportError(CURLE_COULDNT_RESOLVE_HOST, 0), "host name not found");
  EXPECT_EQ(DescribeTransportError(CURLE_PARTIAL_FILE, 0),
            "connection closed before the end of the data");
  EXPECT_FALSE(DescribeTransportError(CURLE_SSL_CONNECT_ERROR, 0).empty());
  ResponseHead head;
  head.status = 503;
  head.retryAfterSeconds = 7;
  EXPECT_EQ(DescribeRefusedResponse(Verdict::Transient, head), "HTTP 503, asked to retry after 7 s");
  head.status = 404;
  head.retryAfterSeconds.reset();
  EXPECT_EQ(DescribeRefusedResponse(Verdict::Fatal, head), "HTTP 404");
}

TEST(SourceErrorTest, ErrorsThatWaitingCannotMendArePermanent) {
  struct Case {
    CURLcode code;
    long proxyStatus;
    bool permanent;
  } cases[] = {
      {CURLE_PEER_FAILED_VERIFICATION, 0, true}, {CURLE_COULDNT_RESOLVE_HOST, 0, true},
      {CURLE_TOO_MANY_REDIRECTS, 0, true},       {CURLE_UNSUPPORTED_PROTOCOL, 0, true},
      {CURLE_COULDNT_CONNECT, 407, true},        {CURLE_COULDNT_CONNECT, 0, false},
      {CURLE_COULDNT_CONNECT, 502, false},       {CURLE_OPERATION_TIMEDOUT, 0, false},
      {CURLE_RECV_ERROR, 0, false},              {CURLE_PARTIAL_FILE, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPermanentTransportError(c.code, c.proxyStatus), c.permanent)
        << curl_easy_strerror(c.code) << " " << c.proxyStatus;
}

TEST(SourceErrorTest, NamesASourceByHostAndPortWithoutCredentials) {
  const std::vector<std::string> urls = {"http://user:secret@a.example:8080/x?y=1",
                                         "https://b.example/x", "https://b.example/y"};
  EXPECT_EQ(SourceLabel(urls[0], urls), "a.example:8080");
  EXPECT_EQ(SourceLabel(urls[1], urls), "https://b.example/x") << "the host alone is ambiguous";
  EXPECT_EQ(SourceLabel("http://u@c/x", {"http://u@c/x", "http://c/y"}), "http://c/x");
}

// Threads of this process.
int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

TEST(EngineSlotTest, BeforeInitNothingRunsAndOptionsWaitForInit) {
  EngineSlot slot;
  const int threads = ThreadCount();
  const uint8_t three[4] = {3, 0, 0, 0};
  slot.SetOption(kOptionConnections, three, sizeof three);
  EXPECT_FALSE(slot.With([](Engine&) {})) << "no engine, so no task, before Init";
  EXPECT_EQ(ThreadCount(), threads);
  ASSERT_TRUE(slot.Init());
  EXPECT_GT(ThreadCount(), threads);
  int connections = 0;
  EXPECT_TRUE(slot.With([&](Engine& engine) { connections = engine.Options().connections; }));
  EXPECT_EQ(connections, 3) << "the option given before Init applies";
  slot.Uninit();
  EXPECT_FALSE(slot.With([](Engine&) {}));
  EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(EngineTest, UnknownIdsAreIgnored) {
  Engine engine(FastOptions());
  TaskStatus s;
  EXPECT_FALSE(engine.StartTask(-1));
  EXPECT_FALSE(engine.StopTask(-1));
  EXPECT_FALSE(engine.StartTask(7));
  EXPECT_FALSE(engine.QueryTask(7, &s));
  EXPECT_EQ(engine.CreateTask(Url(), m_save), 1);
}

}  // namespace
