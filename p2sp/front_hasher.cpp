/*
 * Feeds the front of a file into running digests, in jobs that can be cut short and later taken up
 * where they stopped. Advance reads from m_hashed to a target in chunks; after each one it checks
 * the epoch, moves m_hashed and waits out the pace. m_work is held for a whole Advance and m_mutex
 * only for moments, so Reset and Hashed do not wait for disk reads. Where both are needed, m_work
 * is taken first.
 */
#include "front_hasher.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "front_rules.h"

namespace norr::p2sp {
namespace {

constexpr size_t kChunk = 1024 * 1024;
constexpr uint64_t kPaceSliceMs = 50;  // a paced check still hears a stop this soon

// A paced check reads about ten chunks a second, so its progress moves smoothly.
size_t ChunkFor(uint64_t bytesPerSecond) {
  if (!bytesPerSecond) return kChunk;
  // At 1000000 bytes a second a chunk is 100000; a rate of 10000 would give 1000 and is raised to
  // 4096.
  return static_cast<size_t>(std::clamp<uint64_t>(bytesPerSecond / 10, 4096, kChunk));
}

}  // namespace

FeedResult FeedFileRange(File& file, uint64_t begin, uint64_t end, size_t chunk,
                         const std::function<bool(const char*, size_t)>& sink) {
  std::vector<char> buffer(chunk);
  for (uint64_t at = begin; at < end;) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(chunk, end - at));
    const long long got = file.ReadAt(at, buffer.data(), want);
    // Zero means the file ended before end; failing here also keeps the loop from spinning without
    // progress.
    if (got <= 0) return FeedResult::ReadError;
    at += static_cast<uint64_t>(got);
    if (!sink(buffer.data(), static_cast<size_t>(got))) return FeedResult::Stopped;
  }
  return FeedResult::Done;
}

void FrontHasher::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A running Advance notices the new epoch at its next check; the digests themselves are
  // restarted by the next Advance.
  ++m_epoch;
  m_hashed = 0;
}

uint64_t FrontHasher::Epoch() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_epoch;
}

uint64_t FrontHasher::Hashed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hashed;
}

bool FrontHasher::Current(uint64_t epoch) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return epoch == m_epoch;
}

FrontHasher::Outcome FrontHasher::Advance(const PathString& path, uint64_t epoch,
                                          uint64_t target, const std::function<bool()>& keepGoing,
                                          uint64_t bytesPerSecond) {
  std::lock_guard<std::mutex> work(m_work);
  uint64_t from = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (epoch != m_epoch) return Outcome::Stale;
    from = m_hashed;
  }
  if (m_digestEpoch != epoch) {  // begun for bytes that were replaced since
    m_digests.Restart();
    m_digestEpoch = epoch;
  }
  if (from >= target) return Outcome::Reached;
  if (!keepGoing()) return Outcome::Stopped;
  auto file = File::Open(path, File::Mode::ReadOnly);
  if (!file) return Outcome::ReadError;
  bool stale = false;
  uint64_t fed = 0;
  const auto began = std::chrono::steady_clock::now();
  const auto sink = [&](const char* data, size_t size) {
    m_digests.Update(data, size);
    fed += size;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The digests already took this chunk, but m_digestEpoch is now out of date, so the next
      // Advance for the new epoch restarts them.
      if (epoch != m_epoch) {
        stale = true;
        return false;
      }
      // Moves only after the digests took the bytes, so a later Advance resumes exactly where they
      // stand.
      m_hashed += size;
    }
    for (;;) {
      if (!keepGoing()) return false;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - began);
      const uint64_t wait = PaceWaitMs(fed, static_cast<uint64_t>(elapsed.count()), bytesPerSecond);
      if (!wait) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, kPaceSliceMs)));
      if (!Current(epoch)) {
        stale = true;
        return false;
      }
    }
  };
  switch (FeedFileRange(*file, from, target, ChunkFor(bytesPerSecond), sink)) {
    case FeedResult::Done:
      return Outcome::Reached;
    case FeedResult::Stopped:
      // A stop heard after the last chunk is still Stopped, though m_hashed is at target; calling
      // again then gives Reached without opening the file.
      return stale ? Outcome::Stale : Outcome::Stopped;
    case FeedResult::ReadError:
      break;
  }
  return Current(epoch) ? Outcome::ReadError : Outcome::Stale;
}

FileDigests FrontHasher::Digests() const {
  // Waits for an Advance under way, so the digests are not read in the middle of an update.
  std::lock_guard<std::mutex> work(m_work);
  return m_digests.Current();
}

}  // namespace norr::p2sp
