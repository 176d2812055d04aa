#include "cached_lookup.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "background_worker.h"
#include "platform.h"

namespace norr::p2sp {

struct CachedLookup::State {
  Resolve resolve;
  uint64_t keepMs = 0;
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, uint64_t>> answers;  // key: answer, when
  std::set<std::string> pending;
  std::atomic<bool> closing{false};
};

CachedLookup::CachedLookup(Resolve resolve, uint64_t keepMs)
    : m_state(std::make_shared<State>()), m_worker(std::make_unique<BackgroundWorker>()) {
  m_state->resolve = std::move(resolve);
  m_state->keepMs = keepMs;
}

CachedLookup::~CachedLookup() {
  m_state->closing = true;
  m_worker.reset();
}

std::optional<std::string> CachedLookup::Find(const std::string& key, const std::string& request) {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto it = m_state->answers.find(key);
    if (it != m_state->answers.end() && NowMs() - it->second.second < m_state->keepMs)
      return it->second.first;
    if (!m_state->pending.insert(key).second) return std::nullopt;
  }
  m_worker->Post([state = m_state, key, request] {
    std::string answer;
    const bool looked = !state->closing;
    if (looked) answer = state->resolve(request);
    std::lock_guard<std::mutex> lock(state->mutex);
    if (looked) state->answers[key] = {answer, NowMs()};
    state->pending.erase(key);
  });
  return std::nullopt;
}

}  // namespace norr::p2sp
