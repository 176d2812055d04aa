// The mirrors while the swarm shares the download: each connection fetches whole pieces the
// swarm is short of, and its bytes go to the swarm to be checked against the torrent before
// they count as held. Every mirror keeps its full set of connections until peers deliver
// checked pieces faster than the mirrors do.
#include "download_task.h"

#include <algorithm>

#include "log.h"
#include "swarm_download.h"
#include "swarm_session.h"

namespace norr::p2sp {
namespace {

constexpr int kRestPolls = 5;  // polls in a row the peers must manage before the mirrors rest

}  // namespace

void DownloadTask::LaunchFeeds(uint64_t nowMs) {
  if (!m_mirrors->AnyUsableWithRange()) {
    LaunchFeedStream(nowMs);
    return;
  }
  const PieceLayout layout = m_swarm->Layout();
  // Resting, a few connections fetch what no peer has: more would only race each other (and
  // the other clients) for the same last rare pieces.
  const int all = std::clamp(m_options.connections, 1, kMaxConnections);
  // With PCs of the same network in the swarm the mirror's uplink is theirs too: each takes a
  // few connections' share, and what one brings the others get at LAN speed.
  const int limit = m_mirrorsResting || m_feed.localPeers > 0 ? std::max(all / 4, 1) : all;
  while (static_cast<int>(m_transfers.size()) < limit) {
    const int mirror = m_mirrors->Pick(nowMs, true);
    if (mirror < 0 || !ProxyReady(mirror)) return;
    // About two seconds of the mirror's speed, as for plain requests.
    const uint64_t bytes = std::clamp<uint64_t>(m_mirrors->SpeedOf(mirror) * 2, 1 << 20, 4 << 20);
    // Just joined, peers the swarm is about to hear of (local discovery, a tracker's answer)
    // would find long spans claimed that they are bringing.
    const int maxPieces = nowMs < m_feedPeersUnknownUntilMs
                              ? 1
                              : static_cast<int>(std::max<uint64_t>(bytes / layout.pieceSize, 1));
    m_feedRandom = m_feedRandom * 1103515245u + 12345u;
    std::optional<PieceSpan> span = WitnessSpan(mirror);
    const bool audit = span && m_awaitingWitness && m_verdicts.SecondOpinionFor(mirror) != span->first;
    if (!span && m_verdicts.HoldBack(mirror)) return;  // only the others' failures, for now
    if (!span) {
      span = ChooseFeedPieces(m_feed, m_mirrorsResting, UntouchedShare(maxPieces, all), m_feedRandom >> 8,
                              m_feedNext);
      // Every piece is asked for: the longest request still to come is split, as plain
      // requests are; a piece is asked twice only of a request that has stopped bringing.
      if (span && m_feed.httpRequests[static_cast<size_t>(span->first)] > 0) {
        const bool stalled = FeedStalled(span->first, nowMs);
        std::optional<PieceSpan> split = SplitFeed();
        span = split ? split : stalled ? span : std::nullopt;
      }
    }
    if (!span) return;
    m_feedNext = span->end;
    const ByteRange range{layout.Piece(span->first).begin, layout.Piece(span->end - 1).end};
    Transfer* t = StartTransfer(mirror, range, nowMs);
    if (!t) return;
    t->feedsSwarm = true;
    t->audit = audit;
    for (int p = span->first; p < span->end; ++p) ++m_feed.httpRequests[static_cast<size_t>(p)];
  }
}

// As with plain requests, spans shrink with what nobody has asked for yet: the last pieces
// are not all in one long request while the other connections have nothing to fetch.
int DownloadTask::UntouchedShare(int maxPieces, int connections) const {
  int untouched = 0;
  for (size_t p = 0; p < m_feed.held.size(); ++p)
    untouched += !m_feed.held[p] && !m_feed.pending[p] && m_feed.httpRequests[p] == 0 &&
                 !m_feed.peerDownloading[p];
  return std::clamp(untouched / (2 * std::max(connections, 1)), 1, std::max(maxPieces, 1));
}

// The second half of the pieces the longest feed request has still to bring, taken from it
// (it stops where they begin); nullopt when no request has two pieces to come.
std::optional<PieceSpan> DownloadTask::SplitFeed() {
  const PieceLayout layout = m_swarm->Layout();
  Transfer* longest = nullptr;
  int next = 0, last = 0;  // the longest's pieces to come: [next, last)
  for (auto& entry : m_transfers) {
    Transfer& t = *entry.second;
    if (!t.feedsSwarm || t.audit || t.outcome != TransferOutcome::Running || !m_sizeKnown) continue;
    const uint64_t end = std::min(t.request.end, t.feedEnd);
    if (end <= t.writePos) continue;
    // The piece it is receiving stays its own.
    const int from = static_cast<int>(t.writePos / layout.pieceSize) + 1;
    const int to = static_cast<int>((end - 1) / layout.pieceSize) + 1;
    if (to - from >= 2 && to - from > last - next) longest = &t, next = from, last = to;
  }
  if (!longest) return std::nullopt;
  const int middle = next + (last - next) / 2;
  longest->feedEnd = layout.Piece(middle).begin;
  for (int p = middle; p < last; ++p) --m_feed.httpRequests[static_cast<size_t>(p)];
  return PieceSpan{middle, last};
}

// A feed request that has the piece to come has brought nothing for a second.
bool DownloadTask::FeedStalled(int piece, uint64_t nowMs) const {
  const ByteRange bytes = m_swarm->Layout().Piece(piece);
  for (const auto& entry : m_transfers) {
    const Transfer& t = *entry.second;
    if (t.feedsSwarm && t.request.begin <= bytes.begin && bytes.end <= std::min(t.request.end, t.feedEnd) &&
        nowMs - t.lastByteMs < 1000)
      return false;
  }
  return true;
}

// A piece the mirror should fetch to judge the torrent, whether the swarm holds it or not: one
// another mirror failed, or, once the swarm has every piece and the mirrors are to vouch for
// it, one from the peers that no mirror's bytes passed yet.
std::optional<PieceSpan> DownloadTask::WitnessSpan(int mirror) {
  const auto asked = [&](int piece) {
    return std::any_of(m_transfers.begin(), m_transfers.end(), [&](const auto& entry) {
      const Transfer& t = *entry.second;
      const PieceLayout layout = m_swarm->Layout();
      return t.feedsSwarm && t.mirror == mirror && t.request.begin <= layout.Piece(piece).begin &&
             layout.Piece(piece).end <= t.request.end;
    });
  };
  const int second = m_verdicts.SecondOpinionFor(mirror);
  if (second >= 0 && !asked(second)) return PieceSpan{second, second + 1};
  if (!m_awaitingWitness || m_verdicts.HoldBack(mirror)) return std::nullopt;
  const int count = static_cast<int>(m_feed.held.size());
  for (int i = 0; i < count; ++i) {
    const int p = static_cast<int>((m_feedRandom >> 8) % static_cast<uint32_t>(count) + i) % count;
    if (!m_mirrorProven[static_cast<size_t>(p)] && !m_verdicts.Judged(mirror, p) &&
        m_feed.httpRequests[static_cast<size_t>(p)] == 0)
      return PieceSpan{p, p + 1};
  }
  return std::nullopt;
}

void DownloadTask::LaunchFeedStream(uint64_t nowMs) {
  if (!m_transfers.empty() || !m_sizeKnown || !m_scheduler.Size()) return;
  bool wanted = m_awaitingWitness;
  for (size_t p = 0; p < m_feed.held.size() && !wanted; ++p)
    wanted = !m_feed.held[p] && !m_feed.pending[p];
  if (!wanted) return;
  const int mirror = m_mirrors->Pick(nowMs, false);
  if (mirror < 0 || !ProxyReady(mirror)) return;
  Transfer* t = StartTransfer(mirror, ByteRange{0, m_scheduler.Size()}, nowMs);
  if (!t) return;
  t->feedsSwarm = true;
  for (int& requests : m_feed.httpRequests) ++requests;
}

void DownloadTask::FeedSwarm(Transfer& t, uint64_t offset, const char* data, size_t size) {
  m_fedBytes += size;
  if (!m_swarm || !m_assembler) return;  // left the swarm: the bytes go nowhere
  const PieceLayout layout = m_swarm->Layout();
  for (AssembledPiece& piece : m_assembler->Add(t.id, offset, data, size, t.mirror)) {
    const auto index = static_cast<size_t>(piece.index);
    // A request's first piece lies at a random place, as an audit's does.
    const bool sample = t.audit || layout.Piece(piece.index).begin == t.request.begin;
    if (m_feed.held[index] || m_feed.pending[index]) {
      // Came another way meanwhile; the mirror's bytes still tell on the torrent.
      if (piece.mirror >= 0 && !m_verdicts.Judged(piece.mirror, piece.index))
        FeedPiece(std::move(piece), sample, false);
      continue;
    }
    FeedPiece(std::move(piece), sample, true);
  }
}

// Tells the verdicts what a mirror's bytes said of the torrent's piece.
// sample: the piece lies at a random place (the first of a request).
bool DownloadTask::JudgeMirrorPiece(const AssembledPiece& piece, bool sample, bool passed) {
  m_verdicts.OnMirrorPiece(piece.mirror, piece.index, passed,
                           passed ? 0 : PieceBytesDigest(piece.data.data(), piece.data.size()));
  if (passed) m_mirrorProven[static_cast<size_t>(piece.index)] = true;
  if (passed && sample) m_samplesPassed.insert(piece.index);
  if (!passed)
    Log("piece " + std::to_string(piece.index) + " from " +
        (piece.mirror >= 0 ? m_mirrors->Url(piece.mirror) : std::string("several mirrors")) +
        " failed the torrent's check");
  return passed;
}

// Checked first (on the swarm's checking thread, not the engine's): a mirror's bad bytes never
// reach the file or a peer, and a failure is the mirror's beyond doubt (peers' blocks may spoil
// a piece inside the swarm). Meanwhile the piece counts as on its way.
void DownloadTask::FeedPiece(AssembledPiece piece, bool sample, bool feed) {
  const int index = piece.index;
  if (feed) {
    m_feed.pending[static_cast<size_t>(index)] = true;
    m_fedAtMs[index] = NowMs();
  }
  std::weak_ptr<DownloadTask> weak = shared_from_this();
  const uint64_t generation = m_generation;
  const std::shared_ptr<const lt::torrent_info> info = m_swarm->Torrent().info;
  PostToEngine post = m_post;
  m_swarmSession->PieceChecker().Post([weak, generation, info, post, sample, feed, piece = std::move(piece)]() mutable {
    const bool passed = PieceMatches(*info, piece.index, piece.data);
    // The session's own copy of a piece to feed is made here too, not on the engine's thread.
    std::vector<char> sessionCopy;
    if (feed && passed) sessionCopy = piece.data;
    post([weak, generation, info, sample, feed, passed, piece = std::move(piece),
          sessionCopy = std::move(sessionCopy)]() mutable {
      auto self = weak.lock();
      if (!self || generation != self->m_generation || !self->m_swarm || self->m_swarm->Torrent().info != info)
        return;
      if (feed)
        self->OnMirrorPieceChecked(std::move(piece), sample, passed, std::move(sessionCopy));
      else if (piece.mirror >= 0 && !self->m_verdicts.Judged(piece.mirror, piece.index))
        self->JudgeMirrorPiece(piece, sample, passed);
    });
  });
}

void DownloadTask::OnMirrorPieceChecked(AssembledPiece piece, bool sample, bool passed,
                                        std::vector<char> sessionCopy) {
  const auto index = static_cast<size_t>(piece.index);
  if (!JudgeMirrorPiece(piece, sample, passed)) {
    m_feed.pending[index] = false;
    m_fedAtMs.erase(piece.index);
    return;
  }
  m_swarmQuietSinceMs = NowMs();  // the torrent is of use
  if (m_feed.held[index]) {  // came from the peers meanwhile
    m_feed.pending[index] = false;
    m_fedAtMs.erase(piece.index);
    return;
  }
  m_fedAtMs[piece.index] = NowMs();
  auto data = std::make_shared<const std::vector<char>>(std::move(piece.data));
  m_fedCopies[piece.index] = data;
  m_swarm->Feed(piece.index, std::move(data), std::move(sessionCopy));
}

void DownloadTask::OnFedPieceChecked(int piece, bool passed) {
  m_feed.pending[static_cast<size_t>(piece)] = false;
  auto copy = m_fedCopies.find(piece);
  if (copy == m_fedCopies.end()) return;
  std::shared_ptr<const std::vector<char>> data = std::move(copy->second);
  m_fedCopies.erase(copy);
  if (passed) return;
  Log("piece " + std::to_string(piece) + " was spoiled in the swarm by peers' blocks: fed again");
  m_feed.pending[static_cast<size_t>(piece)] = true;
  m_fedAtMs[piece] = NowMs();
  m_swarm->Feed(piece, std::move(data));  // once more; no copy kept
}

void DownloadTask::OnFeedEnded(const Transfer& t) {
  if (!m_swarm || !m_assembler) return;
  const PieceLayout layout = m_swarm->Layout();
  const uint64_t end = std::min(t.request.end, t.feedEnd);
  if (end <= t.request.begin) return;
  const int first = static_cast<int>(t.request.begin / layout.pieceSize);
  const int last = static_cast<int>((end - 1) / layout.pieceSize);
  for (int p = first; p <= last && p < static_cast<int>(m_feed.httpRequests.size()); ++p) {
    int& requests = m_feed.httpRequests[static_cast<size_t>(p)];
    requests = std::max(requests - 1, 0);
  }
  m_assembler->DropRequest(t.id);
}

// The mirrors leave the pieces peers have to the peers once the peers' checked pieces come
// faster than the mirrors brought theirs; they serve every piece again as soon as that stops.
void DownloadTask::DecideMirrorsRest(uint64_t nowMs) {
  m_verifiedRate.Add(nowMs, m_swarmVerified);
  m_fedRate.Add(nowMs, m_fedBytes);
  const uint64_t verifiedRate = m_verifiedRate.BytesPerSecond(1000);
  const uint64_t fedRate = m_fedRate.BytesPerSecond(1000);
  if (!m_mirrorsResting) m_mirrorSpeed = std::max(m_mirrorSpeed * 7 / 8, fedRate);
  // Not before a mirror's bytes vouched for the torrent: peers of a stale one bring an older
  // release just as fast.
  const bool peersWouldDo = MirrorsMayRest(verifiedRate, m_mirrorSpeed) && m_verdicts.Corroborated();
  m_restPolls = peersWouldDo ? m_restPolls + 1 : 0;
  if (m_mirrorsResting && MirrorsMustServe(verifiedRate, m_mirrorSpeed)) {
    m_mirrorsResting = false;
    Log("the peers slowed down: the mirrors fetch every missing piece again");
  } else if (!m_mirrorsResting && m_restPolls >= kRestPolls) {
    m_mirrorsResting = true;
    Log("the peers bring checked pieces faster: the mirrors fetch only what no peer has");
  }
}

}  // namespace norr::p2sp
