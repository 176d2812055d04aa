// Slow answers (the automatic proxy configuration) come from a worker and are kept: whoever
// asks never waits, not even while a lookup hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cached_lookup.h"

using namespace norr::p2sp;

namespace {

// A resolver that answers only once the test lets it.
struct HeldResolver {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int asked = 0;

  std::string Resolve(const std::string& request) {
    std::unique_lock<std::mutex> lock(mutex);
    ++asked;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return "http://proxy-for-" + request;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool WaitAsked(int times) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return asked >= times; });
  }
};

std::optional<std::string> WaitForAnswer(CachedLookup& lookup, const std::string& key) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    if (auto answer = lookup.Find(key, key)) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace

TEST(CachedLookupTest, AskingNeverWaitsAndAnAnswerIsKept) {
  HeldResolver resolver;
  CachedLookup lookup([&](const std::string& r) { return resolver.Resolve(r); });
  EXPECT_FALSE(lookup.Find("a", "a")) << "not known yet: the lookup begins";
  ASSERT_TRUE(resolver.WaitAsked(1));
  // The resolver hangs; asking again returns at once and starts no second lookup of it.
  EXPECT_FALSE(lookup.Find("a", "a"));
  resolver.Release();
  EXPECT_EQ(WaitForAnswer(lookup, "a"), "http://proxy-for-a");
  EXPECT_EQ(lookup.Find("a", "a"), "http://proxy-for-a");
  EXPECT_FALSE(lookup.Find("b", "b")) << "each key its own answer";
  EXPECT_EQ(WaitForAnswer(lookup, "b"), "http://proxy-for-b");
  std::lock_guard<std::mutex> lock(resolver.mutex);
  EXPECT_EQ(resolver.asked, 2) << "a kept answer is not looked up again";
}

// The engine's end waits for a lookup under way (its code must stay loaded), not for the
// ones queued behind it.
TEST(CachedLookupTest, EndsOnceAHangingLookupReturns) {
  HeldResolver resolver;
  auto lookup = std::make_unique<CachedLookup>([&](const std::string& r) { return resolver.Resolve(r); });
  lookup->Find("a", "a");
  lookup->Find("b", "b");
  ASSERT_TRUE(resolver.WaitAsked(1));
  std::thread release([&] { resolver.Release(); });
  lookup.reset();
  release.join();
}
