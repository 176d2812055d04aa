#pragma once
// The engine: one thread drives every task's transfers on one curl multi handle. Every
// public call returns at once; work is handed to the engine thread.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "background_worker.h"
#include "engine_options.h"
#include "platform.h"
#include "task_report.h"
#include "task_status.h"

namespace norr::p2sp {

class DownloadTask;
class SwarmSession;
class SystemProxyLookup;
class TokenBucket;

class Engine {
 public:
  explicit Engine(const EngineOptions& options = EngineOptions());
  ~Engine();  // stops every task, keeping its progress
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Task ids start at 1; 0 when the engine could not start.
  int CreateTask(const std::string& linkUtf8, const PathString& savePath);
  bool StartTask(int id);
  bool StopTask(int id);
  bool QueryTask(int id, TaskStatus* status) const;
  // Why the task's sources failed and, once it did, why the task failed.
  bool QueryReport(int id, TaskReport* report) const;
  // Option codes of EngineOptionCode; data as given to SetP2spOption.
  void SetOption(int code, const void* data, size_t length);
  EngineOptions Options() const;
  // False when the engine could not start (no transfer handle): it then refuses every task.
  bool Started() const { return m_thread.joinable(); }

 private:
  void StoreOption(int code, const void* data, size_t length);
  std::shared_ptr<DownloadTask> FindTask(int id) const;
  void Run();
  void Post(std::function<void()> command);
  void RunCommands();
  // Returns how many transfers ended.
  int DriveTransfers();

  CURLM* m_multi = nullptr;  // owned
  std::unique_ptr<BackgroundWorker> m_worker;  // flushes and progress maps
  // Hashes on their own thread: a checkpoint never waits behind a long hash.
  std::unique_ptr<BackgroundWorker> m_hasher;
  std::unique_ptr<SystemProxyLookup> m_systemProxy;
  // The rate limit's one budget, for all tasks together; engine thread only once it runs.
  std::shared_ptr<TokenBucket> m_budget;
  // Made at the first swarm; outlives the tasks, whose torrents it holds.
  std::unique_ptr<SwarmSession> m_swarm;

  mutable std::mutex m_mutex;  // guards everything below that other threads touch
  EngineOptions m_options;
  std::deque<std::function<void()>> m_commands;
  std::map<int, std::shared_ptr<DownloadTask>> m_tasks;  // shared with job closures
  int m_nextTaskId = 1;
  bool m_quit = false;
  std::thread m_thread;
};

}  // namespace norr::p2sp
