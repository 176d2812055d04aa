/*
 * Runs downloads on one engine thread that drives the curl transfers, while callers on other
 * threads queue closures for it or touch shared state under m_mutex. A call that acts on a task
 * looks it up by id, posts a command and wakes the poll; the next loop round runs the queue in
 * order, ticks the tasks and drives curl. Results from the worker threads come back through the
 * same queue. m_mutex is not recursive and commands lock it themselves, so commands run, and tasks
 * are stopped, with it released.
 */
#include "engine.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "download_task.h"
#include "engine_link.h"
#include "log.h"
#include "swarm_session.h"
#include "system_proxy.h"
#include "token_bucket.h"
#include "utf.h"

namespace norr::p2sp {
namespace {

std::once_flag g_curlInit;

// Fewer than four bytes are padded with zeros at the high end and extra bytes are ignored: 10 27
// reads as 0x2710, which is 10000.
uint32_t ReadU32(const void* data, size_t length) {
  uint8_t b[4] = {};
  std::memcpy(b, data, length < 4 ? length : 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// length counts bytes, so 7 bytes give three UTF-16 units and the odd one is dropped.
std::string ReadText(const void* data, size_t length) {
  return Utf8FromUtf16(static_cast<const char16_t*>(data), length / 2);
}

}  // namespace

Engine::Engine(const EngineOptions& options)
    : m_budget(std::make_shared<TokenBucket>(options.rateLimit, NowMs())), m_options(options) {
  // libcurl's global setup belongs to the process, not to one engine, so engines made later skip
  // it.
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  m_multi = curl_multi_init();
  // m_multi stays null and no thread starts, so Started() is false and CreateTask returns 0.
  if (!m_multi) return;
  // Turns HTTP/2 multiplexing off, so transfers to one host use separate connections instead of
  // sharing one.
  curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, 0L);
  m_worker = std::make_unique<BackgroundWorker>();
  m_hasher = std::make_unique<BackgroundWorker>();
  m_systemProxy = std::make_unique<SystemProxyLookup>();
  // Lets the session end the poll in Run early, so that DeliverAlerts gets its turn before the
  // wait is over.
  m_swarm = std::make_unique<SwarmSession>([multi = m_multi] { curl_multi_wakeup(multi); });
  // Last, because Run uses the swarm and the budget from its first round.
  m_thread = std::thread([this] { Run(); });
}

Engine::~Engine() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  if (m_multi) curl_multi_wakeup(m_multi);
  // Run stops the tasks before it returns, so the teardown below no longer competes with the
  // engine thread.
  if (m_thread.joinable()) m_thread.join();
  m_hasher.reset();  // the stopped tasks' hashes give up at once
  m_worker.reset();  // finishes the last checkpoints
  m_tasks.clear();     // their torrents leave the session
  m_swarm.reset();
  m_systemProxy.reset();  // waits for a lookup under way
  m_commands.clear();  // results the workers posted after the engine thread ended
  // The handle goes last: the swarm's wakeup callback and the tasks were given it as a raw
  // pointer.
  if (m_multi) curl_multi_cleanup(m_multi);
}

void Engine::Post(std::function<void()> command) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back(std::move(command));
  }
  // A wakeup sent while no poll is running makes the next poll return at once, so a command queued
  // just after RunCommands emptied the queue is not left waiting.
  curl_multi_wakeup(m_multi);
}

// The returned pointer keeps the task alive after the lock is released, whatever happens to the
// map.
std::shared_ptr<DownloadTask> Engine::FindTask(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_tasks.find(id);
  return it == m_tasks.end() ? nullptr : it->second;
}

int Engine::CreateTask(const std::string& linkUtf8, const PathString& savePath) {
  if (!m_multi || savePath.empty()) return 0;
  EngineLink link = ParseEngineLink(linkUtf8);
  std::lock_guard<std::mutex> lock(m_mutex);
  int id = m_nextTaskId++;
  auto post = [this](std::function<void()> f) { Post(std::move(f)); };
  auto task = std::make_shared<DownloadTask>(id, link, savePath, m_multi, m_worker.get(),
                                             m_hasher.get(), m_swarm.get(), post,
                                             m_systemProxy.get(), m_budget);
  m_tasks[id] = task;
  // Queued by hand, since Post would lock m_mutex again and deadlock. Peek is in the queue before
  // another thread can find the id, so it runs ahead of any start.
  m_commands.push_back([task] { task->Peek(); });
  curl_multi_wakeup(m_multi);
  EngineLog().Write("task " + std::to_string(id) + " created for " + linkUtf8);
  return id;
}

bool Engine::StartTask(int id) {
  std::shared_ptr<DownloadTask> task = FindTask(id);
  if (!task) return false;
  Post([this, task] {
    // Another task on the same file hands over first: one writer per partial file.
    std::map<int, std::shared_ptr<DownloadTask>> tasks;
    {
      // A copy, because Stop and Options below must run without the lock: Options takes it itself,
      // and a stop waits for the worker, whose current job may need it to post a result.
      std::lock_guard<std::mutex> lock(m_mutex);
      tasks = m_tasks;
    }
    for (auto& [otherId, other] : tasks)
      if (other != task && other->Active() && other->SavePath() == task->SavePath()) other->Stop();
    // The options are read when the command runs, so a change made between StartTask and this
    // point still counts.
    task->Start(Options());
  });
  return true;
}

bool Engine::StopTask(int id) {
  std::shared_ptr<DownloadTask> task = FindTask(id);
  if (!task) return false;
  Post([task] { task->Stop(); });
  return true;
}

// Answered on the caller's thread from what the task last published, with no trip through the
// queue. An unknown id leaves *status untouched.
bool Engine::QueryTask(int id, TaskStatus* status) const {
  std::shared_ptr<DownloadTask> task = FindTask(id);
  if (!task) return false;
  *status = task->PublishedStatus();
  return true;
}

bool Engine::QueryReport(int id, TaskReport* report) const {
  std::shared_ptr<DownloadTask> task = FindTask(id);
  if (!task) return false;
  *report = task->PublishedReport();
  return true;
}

void Engine::SetOption(int code, const void* data, size_t length) {
  if (!data && length) return;
  StoreOption(code, data, length);
  if (code != kOptionRateLimit) return;
  // A running download follows a new limit at once.
  const uint64_t rate = Options().rateLimit;
  // The budget belongs to the engine thread, which refills it in its loop, so the new rate is
  // applied there rather than here.
  Post([this, rate] {
    m_budget->SetRate(rate, NowMs());
    std::map<int, std::shared_ptr<DownloadTask>> tasks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      tasks = m_tasks;
    }
    for (auto& [id, task] : tasks)
      if (task->Active()) task->SetRateLimit(rate);
  });
}

void Engine::StoreOption(int code, const void* data, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  switch (code) {
    case kOptionSeedUrl:
      m_options.seed = ReadText(data, length);
      break;
    case kOptionLogDirectory: {
      std::string dir = ReadText(data, length);
      // Takes effect at once and is not kept in m_options.
      EngineLog().SetDirectory(PathFromUtf8(dir));
      break;
    }
    case kOptionConnections:
      m_options.connections = static_cast<int>(ReadU32(data, length));
      break;
    case kOptionStallTimeoutMs:
      m_options.stallTimeoutMs = ReadU32(data, length);
      break;
    case kOptionBackoffBaseMs:
      m_options.mirror.backoffBaseMs = ReadU32(data, length);
      break;
    case kOptionMaxFailures:
      m_options.mirror.maxConsecutiveFailures = ReadU32(data, length);
      break;
    case kOptionConnectTimeoutMs:
      m_options.connectTimeoutMs = ReadU32(data, length);
      break;
    case kOptionCheckpointIntervalMs:
      m_options.checkpointIntervalMs = ReadU32(data, length);
      break;
    case kOptionSwarmListen:
      m_options.swarm.listenInterfaces = ReadText(data, length);
      break;
    case kOptionSwarmDiscovery:
      m_options.swarm.discovery = ReadU32(data, length) != 0;
      break;
    case kOptionSwarmUploadLimit:
      // Clamped before the cast: 3000000000 does not fit an int and is stored as 2147483647.
      m_options.swarm.uploadLimitBytes = static_cast<int>(std::min<uint32_t>(ReadU32(data, length), INT32_MAX));
      break;
    case kOptionSwarmPortMapping:
      m_options.swarm.portMapping = ReadU32(data, length) != 0;
      break;
    case kOptionSwarmLocalPeers:
      m_options.swarm.localNetworkIsLocal = ReadU32(data, length) != 0;
      break;
    case kOptionSeedSeconds:
      m_options.swarm.seedSeconds = ReadU32(data, length);
      break;
    case kOptionSeedRatioPercent:
      m_options.swarm.seedRatioPercent = ReadU32(data, length);
      break;
    case kOptionSwarmPeer:
      // Adds to the list instead of replacing it, so giving the same peer twice leaves two
      // entries.
      m_options.swarm.peers.push_back(ReadText(data, length));
      break;
    case kOptionDhtBootstrap:
      m_options.swarm.dhtBootstrapNodes = ReadText(data, length);
      break;
    case kOptionSeedFilesAllowed:
      m_options.seedFilesAllowed = ReadU32(data, length) != 0;
      break;
    case kOptionProxy:
      m_options.proxy = ReadText(data, length);
      break;
    case kOptionRateLimit:
      m_options.rateLimit = ReadU32(data, length);
      break;
    case kOptionCaFile:
      m_options.caFile = ReadText(data, length);
      break;
    case kOptionFinishCheckPace:
      m_options.finishCheckPace = ReadU32(data, length);
      break;
    default:
      break;
  }
}

EngineOptions Engine::Options() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_options;
}

void Engine::RunCommands() {
  std::deque<std::function<void()>> commands;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taking the whole queue lets commands run without the lock, so they may call Post themselves;
    // what they add waits for the next RunCommands.
    commands.swap(m_commands);
  }
  for (auto& command : commands) command();
}

int Engine::DriveTransfers() {
  int running = 0;
  curl_multi_perform(m_multi, &running);
  int left = 0, ended = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    // The result is copied out of msg before the call: once an easy handle is removed from the
    // multi handle, its message may no longer be read.
    if (t) t->task->OnTransferDone(t, msg->data.result);
    ++ended;
  }
  return ended;
}

void Engine::Run() {
  NameThisThread("norr-engine");
  for (;;) {
    RunCommands();
    std::map<int, std::shared_ptr<DownloadTask>> tasks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Leaves the whole loop, not just this block; commands queued since the last RunCommands are
      // run after it.
      if (m_quit) break;
      tasks = m_tasks;
    }
    uint64_t now = NowMs();
    m_swarm->DeliverAlerts();
    uint64_t waitMs = 100;
    std::vector<uint64_t> held;
    // Held times are gathered from all tasks and the budget refilled before any task ticks, so
    // that one release limit holds for the whole round.
    for (auto& [id, task] : tasks) task->HeldSince(&held);
    m_budget->Refill(now);
    const std::optional<uint64_t> releaseUpTo = ReleaseUpTo(std::move(held), *m_budget);
    for (auto& [id, task] : tasks) {
      task->Tick(now, releaseUpTo);
      // The shortest wait wins: with tasks due in 250 and 30 ms the poll lasts at most 30, and it
      // never exceeds 100.
      waitMs = std::min(waitMs, task->MsUntilRelease());
    }
    // A connection that just finished its request gets the next one at once, not after the
    // wait for traffic on the others; one held by a rate limit when its tokens are in.
    if (DriveTransfers() == 0)
      curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
  }
  // Commands queued before the quit still run, so a task may be started here only to be stopped by
  // the loop below.
  RunCommands();
  // Not under the lock: a stop waits for the task's checkpoint on the worker, and a job
  // ahead of it may be posting its result back here.
  std::map<int, std::shared_ptr<DownloadTask>> tasks;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    tasks = m_tasks;
  }
  for (auto& [id, task] : tasks) task->Stop();
}

}  // namespace norr::p2sp
