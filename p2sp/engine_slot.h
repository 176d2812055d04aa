#pragma once
// The engine behind the library's exports: created by Init, destroyed by Uninit. The other
// calls reach it only through With, so an Uninit on another thread waits for them instead of
// deleting the engine under them. Before Init nothing runs: options are kept for Init and
// tasks are refused.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine.h"

namespace norr::p2sp {

class EngineSlot {
 public:
  // Run under the Init/Uninit lock, after an engine started and after it was destroyed.
  explicit EngineSlot(std::function<void()> onStarted = {}, std::function<void()> onStopped = {});
  ~EngineSlot();
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  // Starts the engine with the options set so far; a running engine is kept. False when the
  // engine cannot start.
  bool Init();
  // Waits for the calls in progress, then stops every task (keeping its progress) and
  // destroys the engine. Calls arriving meanwhile find no engine.
  void Uninit();
  // Calls call(engine) while the engine cannot go away; false when there is no engine.
  bool With(const std::function<void(Engine&)>& call);
  // Applied to the running engine, or kept for the next Init.
  void SetOption(int code, const void* data, size_t length);

 private:
  Engine* Enter();
  void Leave();

  std::function<void()> m_onStarted;
  std::function<void()> m_onStopped;
  std::mutex m_lifecycle;  // one Init or Uninit at a time

  std::mutex m_mutex;  // guards the members below
  std::condition_variable m_idle;
  std::unique_ptr<Engine> m_engine;
  int m_callsInProgress = 0;
  std::map<int, std::vector<uint8_t>> m_pendingOptions;  // by code, the last value given
};

}  // namespace norr::p2sp
