// The swarm side of a download: the torrent fetched or asked of a magnet's peers, the
// hand-over from the HTTP side and back.
#include "download_task.h"

#include <algorithm>

#include "log.h"
#include "magnet_fetch.h"
#include "piece_ranges.h"
#include "seed_fetch.h"
#include "swarm_download.h"

namespace norr::p2sp {
namespace {

constexpr uint64_t kSwarmPollMs = 200;

// How long a swarm may bring nothing before the mirrors take over again: finding peers and
// starting web seeds takes longer than a stalled connection is given, and under a rate limit
// a piece takes its time.
uint64_t SwarmPatienceMs(const EngineOptions& options, uint32_t pieceSize) {
  const uint64_t limited = options.rateLimit ? 4 * uint64_t{pieceSize} * 1000 / options.rateLimit : 0;
  return std::max<uint64_t>({options.stallTimeoutMs, 30000, limited});
}

std::string FileNameOf(const PathString& path) {
  const std::string utf8 = Utf8FromPath(path);
  const size_t slash = utf8.find_last_of("/\\");
  return slash == std::string::npos ? utf8 : utf8.substr(slash + 1);
}

}  // namespace

// ---- swarm ----------------------------------------------------------------------------

void DownloadTask::StartSeed() {
  m_seed = ParseSeedSource(m_options.seed, m_options.seedFilesAllowed);
  switch (m_seed.kind) {
    case SeedSource::kNone:
      if (!m_options.seed.empty()) Log("seed \"" + m_options.seed + "\" is not usable: mirrors only");
      return;
    case SeedSource::kMagnet:
      StartMagnetFetch();
      return;
    case SeedSource::kTorrentFile: {
      std::vector<char> body;
      auto file = File::Open(PathFromUtf8(m_seed.location), File::Mode::ReadOnly);
      uint64_t size = 0;
      if (!file || !file->Size(&size) || size > SeedFetch::kMaxBytes) {
        OnSeedFetched({}, "cannot read the torrent file");
        return;
      }
      body.resize(static_cast<size_t>(size));
      if (file->ReadAt(0, body.data(), body.size()) != static_cast<long long>(size)) body.clear();
      OnSeedFetched(body, body.empty() ? "cannot read the torrent file" : "");
      return;
    }
    case SeedSource::kTorrentUrl: {
      std::weak_ptr<DownloadTask> weak = shared_from_this();
      const uint64_t generation = m_generation;
      PostToEngine post = m_post;
      m_seedFetch = std::make_unique<SeedFetch>(
          m_seed.location, m_options.proxy, m_options.caFile, [weak, generation, post](std::vector<char> body, std::string error) {
            post([weak, generation, body = std::move(body), error = std::move(error)] {
              auto self = weak.lock();
              if (self && generation == self->m_generation) self->OnSeedFetched(body, error);
            });
          });
      return;
    }
  }
}

// The mirrors serve meanwhile; the torrent, when its peers send it, is taken as a fetched one.
void DownloadTask::StartMagnetFetch() {
  std::weak_ptr<DownloadTask> weak = shared_from_this();
  const uint64_t generation = m_generation;
  PostToEngine post = m_post;
  m_magnetFetch = std::make_unique<MagnetFetch>(
      m_swarmSession, [weak, generation, post](std::vector<char> torrent) {
        post([weak, generation, torrent = std::move(torrent)] {
          auto self = weak.lock();
          if (self && generation == self->m_generation) self->OnSeedFetched(torrent, "");
        });
      });
  std::string why;
  if (!m_magnetFetch->Start(m_options.swarm, m_seed.location, m_savePath, &why)) {
    Log("seed is a magnet link: " + why + "; mirrors only");
    m_magnetFetch.reset();
    return;
  }
  m_magnetSinceMs = NowMs();
  Log("seed is a magnet link: asking its peers for the torrent");
}

void DownloadTask::DropSeedFetches() {
  m_seedFetch.reset();
  m_magnetFetch.reset();
}

void DownloadTask::OnSeedFetched(const std::vector<char>& body, const std::string& error) {
  // The fetch has handed over: a seed server's thread ends, a magnet's torrent leaves the
  // session (the swarm would refuse the same torrent twice).
  DropSeedFetches();
  if (!m_active || m_phase != Phase::Running || m_swarm || m_joining) return;
  if (!error.empty()) {
    Log("seed " + m_seed.location + ": " + error + "; mirrors only");
    return;
  }
  std::string why;
  std::optional<TorrentFile> torrent = ReadTorrent(body, &why);
  if (!torrent) {
    Log("seed " + m_seed.location + ": " + why + "; mirrors only");
    return;
  }
  m_torrentWaiting = std::make_unique<TorrentFile>(std::move(*torrent));
  ConsiderTorrent();
}

// A torrent joins only when it provably describes the task's file; without a magnet's hash
// that takes the file's size, which the first answer of a mirror may still have to tell.
void DownloadTask::ConsiderTorrent() {
  if (!m_torrentWaiting) return;
  const uint64_t size = m_sizeKnown ? m_scheduler.Size() : m_link.expectedSize;
  const bool byHash = !m_seed.infoHash.empty();
  if (!size && !byHash && !m_mirrors->AllDisabled()) return;  // asked again once it is known
  std::unique_ptr<TorrentFile> torrent = std::move(m_torrentWaiting);
  const std::string why =
      WhyTorrentIsNotTheTasks(torrent->facts, m_seed, size, FileNameOf(m_savePath));
  if (!why.empty()) {
    Log("seed " + m_seed.location + " is not for this file (" + why + "): mirrors only");
    return;
  }
  JoinSwarm(std::move(torrent));
}

// The HTTP side hands over. Its whole pieces are checked against the torrent first, and the map
// then claims only those that passed, before the swarm writes a byte: a crash at any moment
// leaves a map that claims right bytes only.
void DownloadTask::JoinSwarm(std::unique_ptr<TorrentFile> torrent) {
  AbortAllTransfers();
  WaitForJobs();
  if (!m_sizeKnown) {
    m_scheduler.SetSize(torrent->facts.fileSize);
    m_sizeKnown = true;
  }
  CheckpointNow();
  if (m_localError) return;
  m_joining = std::make_unique<SwarmDownload>(m_swarmSession, std::move(*torrent));
  const std::vector<bool> candidates = PiecesHeld(m_scheduler.Done(), m_joining->Layout());
  auto self = shared_from_this();
  const uint64_t generation = m_generation;
  const std::shared_ptr<const lt::torrent_info> info = m_joining->Torrent().info;
  m_hasher->Post([self, generation, info, candidates] {
    const std::vector<bool> verified =
        CheckPieces(self->m_dataPath, *info, candidates, self->m_generation, generation);
    self->m_post([self, verified, generation] { self->OnHeldPiecesChecked(verified, generation); });
  });
}

void DownloadTask::OnHeldPiecesChecked(const std::vector<bool>& verified, uint64_t generation) {
  if (generation != m_generation || !m_active || m_phase != Phase::Running || !m_joining) return;
  std::unique_ptr<SwarmDownload> swarm = std::move(m_joining);
  const PieceLayout layout = swarm->Layout();
  const std::vector<bool> candidates = PiecesHeld(m_scheduler.Done(), layout);
  const auto passed = static_cast<int>(std::count(verified.begin(), verified.end(), true));
  const auto had = static_cast<int>(std::count(candidates.begin(), candidates.end(), true));
  if (had > passed)
    Log(std::to_string(had - passed) + " of " + std::to_string(had) +
        " pieces from the mirrors failed the torrent's check: fetched again");
  m_scheduler.Done() = RangesOfPieces(verified, layout);
  KeepFrontWithin();
  CheckpointNow();
  if (m_localError) return;
  const std::string magnet = m_seed.kind == SeedSource::kMagnet ? m_seed.location : "";
  if (!swarm->Join(m_options.swarm, m_dataPath, verified, magnet)) {
    Log("cannot join the swarm: mirrors only");
    return;
  }
  m_swarm = std::move(swarm);
  m_swarm->SetDownloadLimit(m_options.rateLimit);  // its bytes are charged to the budget too
  const auto count = static_cast<size_t>(layout.Count());
  m_feed = FeedPieceFacts{verified, std::vector<bool>(count), std::vector<int>(count),
                          std::vector<bool>(count), std::vector<int>(count)};
  m_assembler = std::make_unique<PieceAssembler>(layout);
  m_fedCopies.clear();
  m_fedAtMs.clear();
  m_verdicts = SourceVerdicts();
  for (int i = 0; i < passed; ++i) m_verdicts.OnMirrorPiece(kMixedSources, true);
  m_feedRandom = static_cast<uint32_t>(NowMs() * 2654435761u) ^ static_cast<uint32_t>(m_id);
  m_mirrorsResting = false;
  m_restPolls = 0;
  m_verifiedRate.Clear();
  m_fedRate.Clear();
  m_fedBytes = m_mirrorSpeed = 0;
  m_swarmPayload = m_swarmVerified = 0;
  m_swarmPolledMs = 0;
  m_swarmQuietSinceMs = NowMs();
  Log("joined the swarm holding " + std::to_string(m_scheduler.Done().TotalBytes()) + " bytes");
}

void DownloadTask::TickSwarm(uint64_t nowMs) {
  if (nowMs - m_swarmPolledMs < kSwarmPollMs) return;
  m_swarmPolledMs = nowMs;
  const SwarmProgress progress = m_swarm->Poll();
  if (!progress.fileError.empty()) {
    Fail(kStateLocalFailure, "writing the partial file failed: " + progress.fileError);
    return;
  }
  OnSwarmPoll(progress, nowMs);
  if (!m_swarm) return;  // left: the torrent is not this file's
  if (progress.complete) {
    AbortAllTransfers();
    m_swarm->StopDownloading();  // kept, with its peers, to seed once the file is verified
    m_assembler.reset();
    Finalize();
  } else if (nowMs - m_swarmQuietSinceMs > SwarmPatienceMs(m_options, m_swarm->Layout().pieceSize) &&
             !m_verdicts.AnyMirrorFailed()) {
    Log("no piece passed the torrent's check for " +
        std::to_string(SwarmPatienceMs(m_options, m_swarm->Layout().pieceSize) / 1000) +
        " s: the mirrors go on alone");
    LeaveSwarm();
  } else if (nowMs - m_lastCheckpointMs >= m_options.checkpointIntervalMs) {
    CheckpointAsync();
  }
}

void DownloadTask::OnSwarmPoll(const SwarmProgress& progress, uint64_t nowMs) {
  // Held are the pieces on disk: the map claims them and the front hasher reads them.
  m_scheduler.Done() = RangesOfPieces(progress.written, m_swarm->Layout());
  KeepFrontWithin();
  m_feed.held = progress.held;
  m_feed.availability = progress.availability;
  m_feed.peerDownloading = progress.peerDownloading;
  m_swarmServerSpeed = progress.serverSpeed;
  m_swarmPeerSpeed = progress.peerSpeed;
  if (progress.payloadReceived > m_swarmPayload) {
    m_received += progress.payloadReceived - m_swarmPayload;
    ChargeSwarm(progress.payloadReceived - m_swarmPayload);
    m_swarmPayload = progress.payloadReceived;
  }
  if (progress.swarmVerified > m_swarmVerified) {
    m_verdicts.OnSwarmPiece();
    m_swarmVerified = progress.swarmVerified;
    m_swarmQuietSinceMs = nowMs;
  }
  JudgeSources(progress);
  if (m_swarm) ForgetUnheardPieces(nowMs);
  if (m_swarm) DecideMirrorsRest(nowMs);
}

// The checks of fed pieces tell on the mirrors, or on the torrent.
void DownloadTask::JudgeSources(const SwarmProgress& progress) {
  for (const FedPieceVerdict& verdict : progress.fed) OnFedPieceChecked(verdict.piece, verdict.passed);
  for (int mirror : m_verdicts.TakeBadMirrors()) {
    const std::string why = "served bytes that failed the torrent's check; not used again";
    Log("source " + m_mirrors->Url(mirror) + ": " + why);
    m_mirrors->OnError(mirror, why);
    m_mirrors->OnFatal(mirror);
    PublishReport();
  }
  if (m_verdicts.WrongTorrent(m_mirrors->Count())) {
    Log("seed " + m_seed.location +
        " is not for this file: its pieces fail from every mirror and pass from none; the mirrors"
        " go on alone");
    LeaveSwarm();
  }
}

// The session skips blocks of a fed piece that a peer's data is being written to; when that
// left nothing to check, no verdict comes and the piece is up for fetching again.
void DownloadTask::ForgetUnheardPieces(uint64_t nowMs) {
  constexpr uint64_t kVerdictPatienceMs = 10000;
  for (auto it = m_fedAtMs.begin(); it != m_fedAtMs.end();) {
    const auto index = static_cast<size_t>(it->first);
    if (!m_feed.pending[index]) {
      it = m_fedAtMs.erase(it);
    } else if (nowMs - it->second >= kVerdictPatienceMs) {
      m_feed.pending[index] = false;
      m_fedCopies.erase(it->first);
      m_swarm->ForgetFed(it->first);
      it = m_fedAtMs.erase(it);
    } else {
      ++it;
    }
  }
}

// Whatever the swarm has verified stays claimed; the file is the HTTP side's again.
void DownloadTask::LeaveSwarm() {
  m_joining.reset();
  m_torrentWaiting.reset();
  if (!m_swarm) return;
  AbortAllTransfers();  // those feeding the swarm
  // Once every piece is in (finishing), the map is the finishing's.
  if (m_swarm->Joined() && m_phase == Phase::Running) {
    const SwarmProgress progress = m_swarm->Poll();
    m_swarm->Leave();
    m_scheduler.Done() = RangesOfPieces(progress.written, m_swarm->Layout());
    KeepFrontWithin();
  }
  m_swarm.reset();
  m_assembler.reset();
  m_fedCopies.clear();
  m_fedAtMs.clear();
  m_mirrorsResting = false;
  m_swarmServerSpeed = m_swarmPeerSpeed = 0;
}

// A finished file is uploaded for a bounded time or share, not for as long as the engine runs.
void DownloadTask::TickSeeding(uint64_t nowMs) {
  if (m_active || !m_swarm || nowMs - m_swarmPolledMs < 1000) return;
  m_swarmPolledMs = nowMs;
  if (m_swarm->Seeding() && m_swarm->SeededFileChanged()) {
    // Its pieces are no longer those verified, and the file is the user's: never rewritten.
    m_swarm.reset();
    Log("the finished file changed: seeding ended");
    return;
  }
  if (m_swarm->Seeding() && !m_swarm->SeedingOver(nowMs)) return;
  m_swarm.reset();
  Log("seeding ended");
}

}  // namespace norr::p2sp
