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
  if (!m_mirrors->AnyUsableWithRange()) return;  // pieces need spans
  const PieceLayout layout = m_swarm->Layout();
  // Resting, a few connections fetch what no peer has: more would only race each other (and
  // the other clients) for the same last rare pieces.
  const int all = std::clamp(m_options.connections, 1, kMaxConnections);
  const int limit = m_mirrorsResting ? std::max(all / 4, 1) : all;
  while (static_cast<int>(m_transfers.size()) < limit) {
    const int mirror = m_mirrors->Pick(nowMs, true);
    if (mirror < 0 || !ProxyReady(mirror)) return;
    // About two seconds of the mirror's speed, as for plain requests.
    const uint64_t bytes = std::clamp<uint64_t>(m_mirrors->SpeedOf(mirror) * 2, 1 << 20, 4 << 20);
    const int maxPieces = static_cast<int>(std::max<uint64_t>(bytes / layout.pieceSize, 1));
    m_feedRandom = m_feedRandom * 1103515245u + 12345u;
    const std::optional<PieceSpan> span =
        ChooseFeedPieces(m_feed, m_mirrorsResting, maxPieces, m_feedRandom >> 8);
    if (!span) return;
    const ByteRange range{layout.Piece(span->first).begin, layout.Piece(span->end - 1).end};
    Transfer* t = StartTransfer(mirror, range, nowMs);
    if (!t) return;
    t->feedsSwarm = true;
    for (int p = span->first; p < span->end; ++p) ++m_feed.httpRequests[static_cast<size_t>(p)];
  }
}

void DownloadTask::FeedSwarm(Transfer& t) {
  const size_t size = t.buffer.size();
  m_fedBytes += size;
  if (!m_swarm || !m_assembler) return;  // left the swarm: the bytes go nowhere
  for (AssembledPiece& piece : m_assembler->Add(t.id, t.bufferBegin, t.buffer.data(), size, t.mirror)) {
    const auto index = static_cast<size_t>(piece.index);
    if (m_feed.held[index] || m_feed.pending[index]) continue;  // came another way meanwhile
    FeedPiece(std::move(piece));
  }
}

// Checked first (on the swarm's checking thread, not the engine's): a mirror's bad bytes never
// reach the file or a peer, and a failure is the mirror's beyond doubt (peers' blocks may spoil
// a piece inside the swarm). Meanwhile the piece counts as on its way.
void DownloadTask::FeedPiece(AssembledPiece piece) {
  const int index = piece.index;
  m_feed.pending[static_cast<size_t>(index)] = true;
  m_fedAtMs[index] = NowMs();
  std::weak_ptr<DownloadTask> weak = shared_from_this();
  const uint64_t generation = m_generation;
  const std::shared_ptr<const lt::torrent_info> info = m_swarm->Torrent().info;
  PostToEngine post = m_post;
  m_swarmSession->PieceChecker().Post([weak, generation, info, post, piece = std::move(piece)]() mutable {
    const bool passed = PieceMatches(*info, piece.index, piece.data);
    post([weak, generation, info, passed, piece = std::move(piece)]() mutable {
      auto self = weak.lock();
      if (self && generation == self->m_generation && self->m_swarm && self->m_swarm->Torrent().info == info)
        self->OnMirrorPieceChecked(std::move(piece), passed);
    });
  });
}

void DownloadTask::OnMirrorPieceChecked(AssembledPiece piece, bool passed) {
  const auto index = static_cast<size_t>(piece.index);
  m_verdicts.OnMirrorPiece(piece.mirror, passed);
  if (!passed) {
    m_feed.pending[index] = false;
    m_fedAtMs.erase(piece.index);
    Log("piece " + std::to_string(piece.index) + " from " + m_mirrors->Url(piece.mirror) +
        " failed the torrent's check");
    return;
  }
  m_swarmQuietSinceMs = NowMs();  // the torrent is of use
  if (m_feed.held[index]) {  // came from the peers meanwhile
    m_feed.pending[index] = false;
    m_fedAtMs.erase(piece.index);
    return;
  }
  m_fedAtMs[piece.index] = NowMs();
  m_fedCopies[piece.index] = piece.data;
  m_swarm->Feed(piece.index, std::move(piece.data));
}

void DownloadTask::OnFedPieceChecked(int piece, bool passed) {
  m_feed.pending[static_cast<size_t>(piece)] = false;
  auto copy = m_fedCopies.find(piece);
  if (copy == m_fedCopies.end()) return;
  std::vector<char> data = std::move(copy->second);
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
  if (t.request.end <= t.request.begin) return;
  const int first = static_cast<int>(t.request.begin / layout.pieceSize);
  const int last = static_cast<int>((t.request.end - 1) / layout.pieceSize);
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
  const bool peersWouldDo = MirrorsMayRest(verifiedRate, m_mirrorSpeed);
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
