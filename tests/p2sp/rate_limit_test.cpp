// The engine's rate limit against the loopback server: a limited download ends with the exact
// file, no connection is ever taken for stalled while the limit holds it back, and tasks at
// once share the one limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine.h"
#include "test_server.h"

using namespace norr::p2sp;

namespace {

constexpr uint64_t kSize = 2 * 1024 * 1024 + 4321;

// A source is given up at its first failure: a connection the limit froze for a stall period
// fails the download.
EngineOptions LimitedOptions(uint64_t rate) {
  EngineOptions o;
  o.connections = 8;
  o.stallTimeoutMs = 10000;  // a freeze of the limit, not a busy machine
  o.checkpointIntervalMs = 200;
  o.mirror.maxConsecutiveFailures = 2;
  o.rateLimit = rate;
  return o;
}

class RateLimitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new TestServer(MakeTempDir()); }
  static void TearDownTestSuite() { delete s_server; }
  void SetUp() override {
    ASSERT_TRUE(s_server->Running()) << "set NORR_TESTSERVER to the test server script";
    s_server->Get("/_ctl/reset");
    m_save = MakeTempDir() + "/limited.bin";
  }
  std::string Path() const { return "/_gen/" + std::to_string(kSize); }

  // Follows the task to its end; the number of distinct progress values seen on the way.
  TaskStatus Follow(Engine& engine, int id, int* steps) {
    TaskStatus s;
    uint64_t last = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < until && engine.QueryTask(id, &s) &&
           s.state == kStateRunning) {
      if (s.downloaded != last) ++*steps;
      last = s.downloaded;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s;
  }
  void ExpectNoSourceError(Engine& engine, int id) {
    TaskReport report;
    ASSERT_TRUE(engine.QueryReport(id, &report));
    for (const SourceReport& source : report.sources)
      EXPECT_EQ(source.lastError, "") << source.url;
  }

  static TestServer* s_server;
  std::string m_save;
};

TestServer* RateLimitTest::s_server = nullptr;

TEST_F(RateLimitTest, ALimitedDownloadEndsWithTheFileAndNeverStalls) {
  for (uint64_t rate : {256u * 1024, 1024u * 1024}) {
    SCOPED_TRACE(std::to_string(rate) + " B/s");
    std::remove(m_save.c_str());
    Engine engine(LimitedOptions(rate));
    const int id = engine.CreateTask(s_server->Url(Path()), m_save);
    ASSERT_TRUE(engine.StartTask(id));
    int steps = 0;
    const TaskStatus s = Follow(engine, id, &steps);
    ASSERT_EQ(s.state, kStateFinished);
    ExpectNoSourceError(engine, id);
    EXPECT_EQ(FileMd5(m_save), s_server->Get("/_ctl/md5?path=" + Path()).substr(0, 32));
    // The bytes came in small steps, not in a few bursts between freezes.
    EXPECT_GT(steps, 8);
  }
}

// The window changes its limit while the task runs: a low one at first, then none. The held
// connections are let go at once and the download ends.
TEST_F(RateLimitTest, ALimitChangedWhileRunningApplies) {
  Engine engine(LimitedOptions(64 * 1024));
  const int id = engine.CreateTask(s_server->Url(Path()), m_save);
  ASSERT_TRUE(engine.StartTask(id));
  TaskStatus s;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until && engine.QueryTask(id, &s) &&
         s.downloaded < 128 * 1024)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(s.downloaded, 128u * 1024);
  ASSERT_LT(s.downloaded, kSize) << "at 64 KiB/s it cannot be done yet";
  const uint8_t none[4] = {0, 0, 0, 0};
  engine.SetOption(kOptionRateLimit, none, sizeof none);
  int steps = 0;
  ASSERT_EQ(Follow(engine, id, &steps).state, kStateFinished);
  ExpectNoSourceError(engine, id);
  EXPECT_EQ(FileMd5(m_save), s_server->Get("/_ctl/md5?path=" + Path()).substr(0, 32));
}

// The window's game and game hall downloads run at once: the user's limit is for both
// together, and neither starves the other. Measured from the engine's progress over 12 MiB
// once both tasks have bytes; the server gives whatever is asked.
TEST_F(RateLimitTest, TasksAtOnceShareTheOneLimit) {
  constexpr uint64_t kRate = 1024 * 1024;
  constexpr uint64_t kBig = 24 * 1024 * 1024;
  Engine engine(LimitedOptions(kRate));
  const std::string saves[2] = {m_save + ".a", m_save + ".b"};
  int ids[2];
  for (int i = 0; i < 2; ++i) {
    std::remove(saves[i].c_str());
    ids[i] = engine.CreateTask(s_server->Url("/_gen/" + std::to_string(kBig + i)), saves[i]);
    ASSERT_TRUE(engine.StartTask(ids[i]));
  }
  auto done = [&](int i) {
    TaskStatus s;
    return engine.QueryTask(ids[i], &s) ? s.downloaded : 0;
  };
  auto waitFor = [&](auto ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ready();
  };
  ASSERT_TRUE(waitFor([&] { return done(0) >= 256 * 1024 && done(1) >= 256 * 1024; }));
  const uint64_t from[2] = {done(0), done(1)};
  const auto start = std::chrono::steady_clock::now();
  constexpr uint64_t kWindow = 12 * 1024 * 1024;
  ASSERT_TRUE(waitFor([&] { return done(0) + done(1) >= from[0] + from[1] + kWindow; }))
      << "no more than " << done(0) + done(1) - from[0] - from[1] << " bytes in a minute";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t got[2] = {done(0) - from[0], done(1) - from[1]};
  ASSERT_LT(done(0), kBig);
  ASSERT_LT(done(1), kBig);
  EXPECT_NEAR(static_cast<double>(got[0] + got[1]) / seconds / kRate, 1.0, 0.05)
      << got[0] << " + " << got[1] << " bytes in " << seconds << " s";
  for (uint64_t share : got) EXPECT_GT(share, kWindow / 4) << got[0] << " / " << got[1];
  for (int i = 0; i < 2; ++i) {
    ExpectNoSourceError(engine, ids[i]);
    ASSERT_TRUE(engine.StopTask(ids[i]));
  }
}

}  // namespace
