#include "swarm_feed_choice.h"

#include <algorithm>
#include <climits>

namespace norr::p2sp {
namespace {

bool Needed(const FeedPieceFacts& f, size_t i) { return !f.held[i] && !f.pending[i]; }

bool Free(const FeedPieceFacts& f, size_t i) {
  return Needed(f, i) && f.httpRequests[i] == 0 && !f.peerDownloading[i];
}

int Availability(const FeedPieceFacts& f, size_t i) {
  return i < f.availability.size() ? f.availability[i] : 0;
}

// One of the pieces `fits` accepts, chosen by `random`; -1 when none does.
template <typename Fits>
int PickOne(size_t count, uint32_t random, Fits fits) {
  std::vector<int> candidates;
  for (size_t i = 0; i < count; ++i)
    if (fits(i)) candidates.push_back(static_cast<int>(i));
  if (candidates.empty()) return -1;
  return candidates[random % candidates.size()];
}

}  // namespace

std::optional<PieceSpan> ChooseFeedPieces(const FeedPieceFacts& f, bool resting, int maxPieces,
                                          uint32_t random) {
  const size_t count = f.held.size();
  int rarest = INT_MAX;
  for (size_t i = 0; i < count; ++i)
    if (Free(f, i)) rarest = std::min(rarest, Availability(f, i));
  if (rarest != INT_MAX && (!resting || rarest == 0)) {
    const int first = PickOne(count, random, [&](size_t i) {
      return Free(f, i) && Availability(f, i) == rarest;
    });
    int end = first + 1;
    while (end - first < std::max(maxPieces, 1) && static_cast<size_t>(end) < count &&
           Free(f, static_cast<size_t>(end)) && Availability(f, static_cast<size_t>(end)) == rarest)
      ++end;
    return PieceSpan{first, end};
  }
  if (resting) return std::nullopt;
  // Nothing untouched is left: a piece peers are bringing, then one a single HTTP transfer is
  // fetching (whichever is done first counts; the other's bytes are dropped).
  int piece = PickOne(count, random, [&](size_t i) { return Needed(f, i) && f.httpRequests[i] == 0; });
  if (piece < 0)
    piece = PickOne(count, random, [&](size_t i) { return Needed(f, i) && f.httpRequests[i] == 1; });
  if (piece < 0) return std::nullopt;
  return PieceSpan{piece, piece + 1};
}

namespace {
constexpr uint64_t kDeliveringPeers = 512 * 1024;  // bytes per second
}  // namespace

bool MirrorsMayRest(uint64_t verifiedPeerSpeed, uint64_t mirrorSpeed) {
  return verifiedPeerSpeed >= std::max(kDeliveringPeers, mirrorSpeed);
}

bool MirrorsMustServe(uint64_t verifiedPeerSpeed, uint64_t mirrorSpeed) {
  return verifiedPeerSpeed < std::max(kDeliveringPeers, mirrorSpeed) / 2;
}

}  // namespace norr::p2sp
