#include "swarm_feed_choice.h"

#include <algorithm>
#include <climits>

namespace norr::p2sp {
namespace {

bool Needed(const FeedPieceFacts& f, size_t i) { return !f.held[i] && !f.pending[i]; }

bool Free(const FeedPieceFacts& f, size_t i) {
  return Needed(f, i) && f.httpRequests[i] == 0 && !f.peerDownloading[i];
}

bool WithLocalPeer(const FeedPieceFacts& f, size_t i) {
  return i < f.localAvailability.size() && f.localAvailability[i] > 0;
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

// The middle of the longest run of pieces `fits` accepts (one of the longest, by `random`);
// -1 when the run is everything, which says nothing about where others are.
template <typename Fits>
int MiddleOfLongestRun(size_t count, uint32_t random, Fits fits) {
  std::vector<std::pair<int, int>> longest;  // first, end
  size_t best = 0;
  for (size_t i = 0; i < count;) {
    if (!fits(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < count && fits(end)) ++end;
    if (end - i > best) longest.clear(), best = end - i;
    if (end - i == best) longest.emplace_back(static_cast<int>(i), static_cast<int>(end));
    i = end;
  }
  if (longest.empty() || best == count) return -1;
  const auto& [first, end] = longest[random % longest.size()];
  return first + (end - first) / 2;
}

}  // namespace

std::optional<PieceSpan> ChooseFeedPieces(const FeedPieceFacts& f, bool resting, int maxPieces,
                                          uint32_t random, int after) {
  if (f.localPeers > 0) maxPieces = 1;
  const size_t count = f.held.size();
  bool onlyLocal = true;  // every free piece is with a local peer
  for (size_t i = 0; i < count && onlyLocal; ++i)
    onlyLocal = !Free(f, i) || WithLocalPeer(f, i);
  auto candidate = [&](size_t i) { return Free(f, i) && (onlyLocal || !WithLocalPeer(f, i)); };
  int rarest = INT_MAX;
  for (size_t i = 0; i < count; ++i)
    if (candidate(i)) rarest = std::min(rarest, Availability(f, i));
  // Only pieces local peers have are left: one connection at a time fetches them, in case
  // those peers keep us choked; resting, none.
  const bool anyHttp = std::any_of(f.httpRequests.begin(), f.httpRequests.end(),
                                   [](int n) { return n > 0; });
  const bool leaveToLan = onlyLocal && rarest != INT_MAX && (resting || anyHttp);
  if (leaveToLan) return std::nullopt;
  if (rarest != INT_MAX && (!resting || rarest == 0)) {
    auto best = [&](size_t i) { return candidate(i) && Availability(f, i) == rarest; };
    int first = !f.alone && after >= 0 && static_cast<size_t>(after) < count && best(after) ? after : -1;
    // Alone: the file's order.
    for (size_t i = 0; first < 0 && f.alone && i < count; ++i)
      if (best(i)) first = static_cast<int>(i);
    // A new place: as far as can be from where others are at work (the pieces before a run of
    // untouched ones are where some client's stretch goes on from).
    if (first < 0 && f.localPeers > 0) first = MiddleOfLongestRun(count, random, best);
    if (first < 0) first = PickOne(count, random, best);
    int end = first + 1;
    while (end - first < std::max(maxPieces, 1) && static_cast<size_t>(end) < count &&
           best(static_cast<size_t>(end)))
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
