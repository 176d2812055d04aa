#pragma once
// Answers that may take seconds to find (the automatic proxy configuration), found on a worker
// of their own and kept a while: the caller never waits. Keyed by the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norr::p2sp {

class BackgroundWorker;

class CachedLookup {
 public:
  // Finds the answer for a request; may wait. Run on the worker only.
  using Resolve = std::function<std::string(const std::string& request)>;
  explicit CachedLookup(Resolve resolve, uint64_t keepMs = 5 * 60 * 1000);
  ~CachedLookup();  // lookups not begun are dropped; a running one is waited for
  CachedLookup(const CachedLookup&) = delete;
  CachedLookup& operator=(const CachedLookup&) = delete;

  // The answer kept for key; else nullopt, and unless it is under way already, a lookup of
  // request begins on the worker.
  std::optional<std::string> Find(const std::string& key, const std::string& request);

 private:
  struct State;
  std::shared_ptr<State> m_state;
  std::unique_ptr<BackgroundWorker> m_worker;
};

}  // namespace norr::p2sp
