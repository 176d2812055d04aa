#pragma once
// The whole-file MD5 and SHA-256 of a download, fed with its held front while the rest still
// downloads, so that the finished file needs only its tail read. The digests are worked on by
// the hasher thread; the engine thread starts them over (a new epoch) and reads how far they got.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform.h"
#include "stream_digests.h"

namespace norr::p2sp {

enum class FeedResult { Done, Stopped, ReadError };

// Hands bytes [begin, end) of the file to sink a chunk at a time; sink returns false to stop.
// A file that ends early is a read error.
FeedResult FeedFileRange(File& file, uint64_t begin, uint64_t end, size_t chunk,
                         const std::function<bool(const char*, size_t)>& sink);

class FrontHasher {
 public:
  enum class Outcome { Reached, Stopped, Stale, ReadError };

  // The bytes under the digests are about to change: they start again from byte 0, and work
  // begun for the old epoch is dropped.
  void Reset();
  uint64_t Epoch() const;
  // Bytes of the file under the digests, [0, Hashed()).
  uint64_t Hashed() const;

  // Feeds the file at path from Hashed() up to target for `epoch`: Stale once the epoch moved
  // on, Stopped (what was fed is kept) once keepGoing() says so. bytesPerSecond paces the
  // reading (0: as fast as the disk goes).
  Outcome Advance(const PathString& path, uint64_t epoch, uint64_t target,
                  const std::function<bool()>& keepGoing, uint64_t bytesPerSecond = 0);
  // The digests of [0, Hashed()).
  FileDigests Digests() const;

 private:
  bool Current(uint64_t epoch) const;

  mutable std::mutex m_mutex;  // m_epoch and m_hashed, which the engine thread reads
  uint64_t m_epoch = 0;
  uint64_t m_hashed = 0;
  // The digests and the epoch they were begun for; one Advance at a time works on them.
  mutable std::mutex m_work;
  uint64_t m_digestEpoch = 0;
  StreamDigests m_digests;
};

}  // namespace norr::p2sp
