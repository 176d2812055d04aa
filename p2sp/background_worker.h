#pragma once
// One thread for the engine's slow file work (flushing, hashing), so the network loop
// never waits on the disk.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace norr::p2sp {

class BackgroundWorker {
 public:
  BackgroundWorker();
  ~BackgroundWorker();  // runs the queued jobs, then stops
  void Post(std::function<void()> job);

 private:
  void Run();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_quit = false;
  std::thread m_thread;
};

}  // namespace norr::p2sp
