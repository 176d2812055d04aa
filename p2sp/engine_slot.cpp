/*
 * Keeps one engine behind two locks. m_lifecycle is held for the whole of Init or Uninit, while
 * m_mutex is held briefly for the pointer, the call count and the kept options. With counts a call
 * in through Enter and out through Leave and runs it with neither lock held, so calls may overlap.
 */
#include "engine_slot.h"

namespace norr::p2sp {

EngineSlot::EngineSlot(std::function<void()> onStarted, std::function<void()> onStopped)
    : m_onStarted(std::move(onStarted)), m_onStopped(std::move(onStopped)) {}

EngineSlot::~EngineSlot() { Uninit(); }

bool EngineSlot::Init() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_engine) return true;
  }
  // Built outside m_mutex, so With and SetOption are not held up while it starts; until it is
  // published they find no engine.
  auto engine = std::make_unique<Engine>();
  if (!engine->Started()) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replayed under the same lock that publishes the engine, so an option set on another thread
    // lands either in the map before this or in the engine after it.
    for (auto& [code, data] : m_pendingOptions) engine->SetOption(code, data.data(), data.size());
    m_pendingOptions.clear();
    m_engine = std::move(engine);
  }
  if (m_onStarted) m_onStarted();
  return true;
}

void EngineSlot::Uninit() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  std::unique_ptr<Engine> engine;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Taken away before the wait, so Enter hands out no more engines and the count can only fall.
    // The wait releases m_mutex for Leave. A call running inside With must not call Uninit: it
    // would wait for itself.
    engine.swap(m_engine);
    m_idle.wait(lock, [this] { return m_callsInProgress == 0; });
  }
  if (!engine) return;
  engine.reset();
  if (m_onStopped) m_onStopped();
}

bool EngineSlot::With(const std::function<void(Engine&)>& call) {
  Engine* engine = Enter();
  if (!engine) return false;
  // A destructor does the counting out, so a call that throws still lets Uninit finish.
  struct Exit {
    EngineSlot* slot;
    ~Exit() { slot->Leave(); }
  } leave{this};
  call(*engine);
  return true;
}

Engine* EngineSlot::Enter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_engine) return nullptr;
  ++m_callsInProgress;
  return m_engine.get();
}

void EngineSlot::Leave() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (--m_callsInProgress == 0) m_idle.notify_all();
}

void EngineSlot::SetOption(int code, const void* data, size_t length) {
  if (!data && length) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_engine) {
    m_engine->SetOption(code, data, length);
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  m_pendingOptions[code].assign(bytes, bytes + length);
}

}  // namespace norr::p2sp
