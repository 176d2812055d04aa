// Races between the engine's threads and its callers. Built with ThreadSanitizer: an
// unguarded access is reported and fails the test program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "engine_slot.h"
#include "test_server.h"

using namespace norr::p2sp;

namespace {

// Uninit on one thread while another is inside a call: the engine must outlive the call.
TEST(EngineRace, UninitWhileAnotherThreadCalls) {
  const std::string dir = MakeTempDir();
  EngineSlot slot;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    for (int n = 0; !done; ++n) {
      slot.With([&](Engine& engine) {
        int id = engine.CreateTask("http://127.0.0.1:1/x", dir + "/f" + std::to_string(n % 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // Uninit comes meanwhile
        TaskStatus status;
        engine.QueryTask(id, &status);
        engine.StopTask(id);
      });
    }
  });
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(slot.Init());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    slot.Uninit();
  }
  done = true;
  caller.join();
}

// The status a caller reads is written under the task's lock on every path, the check of
// an existing file included.
TEST(EngineRace, StatusReadWhileTheTaskPublishes) {
  const std::string root = MakeTempDir();
  TestServer server(root);
  ASSERT_TRUE(server.Running()) << "set NORR_TESTSERVER to the test server script";
  const std::string path = "/_gen/300000";
  const std::string md5 = server.Get("/_ctl/md5?path=" + path).substr(0, 32);
  const std::string dir = MakeTempDir();
  const std::string save = dir + "/setup.exe";
  EngineOptions options;
  options.connections = 4;
  options.checkpointIntervalMs = 10;
  for (const std::string& link : {server.Url(path), "PDown://b7=1|" + server.Url(path) + "|h1=" + md5}) {
    Engine engine(options);
    int id = engine.CreateTask(link, save);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      TaskStatus status;
      while (!done) engine.QueryTask(id, &status);
    });
    engine.StartTask(id);
    TaskStatus status;
    for (int i = 0; i < 6000 && status.state == kStateRunning; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      engine.QueryTask(id, &status);
    }
    done = true;
    reader.join();
    EXPECT_EQ(status.state, kStateFinished) << link;
    EXPECT_EQ(status.totalSize, 300000u) << link;
    EXPECT_EQ(status.downloaded, 300000u) << link;
  }
}

}  // namespace
