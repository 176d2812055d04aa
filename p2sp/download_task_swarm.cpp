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
constexpr uint64_t kSwarmFinishPollMs = 5;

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

// A torrent joins only when it provably describes the task's file; that takes the file's size,
// which the first answer of a mirror may still have to tell.
void DownloadTask::ConsiderTorrent() {
  if (!m_torrentWaiting) return;
  const uint64_t size = m_sizeKnown ? m_scheduler.Size() : m_link.expectedSize;
  std::vector<std::string> names{FileNameOf(m_savePath)};
  for (const std::string& url : m_link.mirrors) names.push_back(FileNameOfUrl(url));
  std::string why = WhyTorrentIsNotTheTasks(m_torrentWaiting->facts, m_seed, size, names,
                                            m_mirrors->AllDisabled());
  if (why == kSizeNotKnownYet && !m_mirrors->AllDisabled()) return;  // asked again once known
  if (why.empty() && m_torrentWaiting->facts.infoHash == m_refusedTorrent)
    why = "its pieces were found to be of another file";
  std::unique_ptr<TorrentFile> torrent = std::move(m_torrentWaiting);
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
  m_mirrorProven = verified;  // HTTP bytes that passed
  m_heldBack.clear();
  m_awaitingWitness = false;
  m_samplesPassed.clear();
  // Clients started together (one click in a café) must not pick the same places: the process
  // tells them apart where the clock does not.
  m_feedRandom = static_cast<uint32_t>(NowMs() * 2654435761u) ^ static_cast<uint32_t>(m_id) ^
                 static_cast<uint32_t>(ProcessId() * 40503u);
  m_feedNext = -1;
  m_feedPeersUnknownUntilMs = NowMs() + kFeedPeersUnknownMs;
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
  // Only the checks of the last pieces fed are still to come: the swarm's word on them is
  // taken at once (the session's alert wakes the engine), not at the next poll.
  const bool checksLeft = m_transfers.empty() && !m_fedAtMs.empty() && OnlyFedChecksLeft();
  if (nowMs - m_swarmPolledMs < (checksLeft ? kSwarmFinishPollMs : kSwarmPollMs)) return;
  m_swarmPolledMs = nowMs;
  const SwarmProgress progress = m_swarm->Poll();
  if (!progress.fileError.empty()) {
    Fail(kStateLocalFailure, "writing the partial file failed: " + progress.fileError);
    return;
  }
  OnSwarmPoll(progress, nowMs);
  if (!m_swarm || !m_active) return;  // left: the torrent is not this file's; or failed
  const uint64_t patience = SwarmPatienceMs(m_options, m_swarm->Layout().pieceSize);
  if (progress.complete && MirrorsStillToJudge()) {
    // Without the link's MD5 only the mirrors tell a stale torrent whose old release is
    // seeded: the file waits for their word on it.
    if (!m_awaitingWitness)
      Log("the swarm holds every piece; waiting for the mirrors' bytes to vouch for the torrent");
    m_awaitingWitness = true;
  } else if (progress.complete) {
    AbortAllTransfers();
    m_swarm->StopDownloading();  // kept, with its peers, to seed once the file is verified
    m_assembler.reset();
    Finalize();
  } else if (nowMs - m_swarmQuietSinceMs > patience && m_transfers.empty() &&
             m_mirrors->AllDisabled()) {
    Fail(kStateSourcesFailed, "every source failed: no mirror is left, and no piece came from the"
                              " swarm for " + std::to_string(patience / 1000) + " s");
  } else if (nowMs - m_swarmQuietSinceMs > patience && !m_verdicts.AnyFailed()) {
    Log("no piece passed the torrent's check for " + std::to_string(patience / 1000) +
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
  m_feed.localPeers = progress.localPeers;
  m_feed.alone = progress.peers == 0 && nowMs >= m_feedPeersUnknownUntilMs;
  m_feed.localAvailability = progress.localAvailability;
  m_swarmServerSpeed = progress.serverSpeed;
  m_swarmPeerSpeed = progress.peerSpeed;
  if (progress.payloadReceived > m_swarmPayload) {
    m_received += progress.payloadReceived - m_swarmPayload;
    ChargeSwarm(progress.payloadReceived - m_swarmPayload);
    m_swarmPayload = progress.payloadReceived;
  }
  if (progress.swarmVerified > m_swarmVerified) {
    m_swarmVerified = progress.swarmVerified;
    m_swarmQuietSinceMs = nowMs;
  }
  JudgeSources(progress);
  if (m_swarm) ForgetUnheardPieces(nowMs);
  if (m_swarm) DecideMirrorsRest(nowMs);
}

bool DownloadTask::OnlyFedChecksLeft() const {
  for (size_t p = 0; p < m_feed.held.size(); ++p)
    if (!m_feed.held[p] && !m_feed.pending[p]) return false;
  return true;
}

// The checks of the mirrors' pieces tell on the mirrors, or on the torrent.
void DownloadTask::JudgeSources(const SwarmProgress& progress) {
  for (const FedPieceVerdict& verdict : progress.fed) OnFedPieceChecked(verdict.piece, verdict.passed);
  if (m_verdicts.StaleTorrent()) {
    DoubtTorrent("two mirrors send the same bytes for pieces that fail its check");
    return;
  }
  for (int mirror : m_verdicts.TakeBadMirrors()) GiveUpForBadPieces(mirror);
  // A doubted mirror still fetches what other mirrors failed: its word on those judges them.
  for (int m = 0; m < m_mirrors->Count(); ++m) {
    const bool hold = m_verdicts.HoldBack(m) && m_verdicts.SecondOpinionFor(m) < 0;
    if (hold && m_mirrors->Usable(m) && !m_heldBack.count(m)) {
      Log("source " + m_mirrors->Url(m) +
          ": its pieces fail the torrent's check; held back until another source judges them");
      m_mirrors->Suspend(m);
      m_heldBack.insert(m);
    } else if (!hold && m_heldBack.count(m)) {
      m_mirrors->Restore(m);
      m_heldBack.erase(m);
    }
  }
  if (m_heldBack.empty() || AnyWitness()) return;
  // Nothing is left to tell whether the torrent or the mirrors are wrong. The link's MD5 can:
  // the mirrors finish over HTTP and it judges their file. Without one the torrent's pieces
  // are what proves the bytes.
  if (!m_link.md5Hex.empty()) {
    DoubtTorrent("the only sources left fail its check, and nothing else can judge them; the"
                 " link's MD5 judges the mirrors' file");
    return;
  }
  for (int m : std::set<int>(m_heldBack)) GiveUpForBadPieces(m);
  m_heldBack.clear();
}

void DownloadTask::GiveUpForBadPieces(int mirror) {
  const std::string why = "served bytes that failed the torrent's check; not used again";
  Log("source " + m_mirrors->Url(mirror) + ": " + why);
  m_mirrors->OnError(mirror, why);
  m_mirrors->OnFatal(mirror);
  m_heldBack.erase(mirror);
  PublishReport();
}

// A mirror that can still judge pieces: it is in use, and has served or not failed yet (a
// mirror that is down may never come back to tell).
bool DownloadTask::AnyWitness(int except) const {
  for (int m = 0; m < m_mirrors->Count(); ++m) {
    const bool served = m < static_cast<int>(m_servedHeldSize.size()) && m_servedHeldSize[m];
    if (m != except && m_mirrors->Usable(m) && (served || m_mirrors->ErrorCount(m) == 0))
      return true;
  }
  return false;
}

// Pieces at random places (a request's first, or one the swarm has that no mirror sent, picked
// once it has them all) that a mirror's bytes must pass: a stale torrent may match the
// mirrors' file in some places, which a few runs of pieces may all have hit. A failure found
// instead is judged by another mirror.
constexpr int kAuditPieces = 6;

bool DownloadTask::MirrorsStillToJudge() const {
  if (!m_link.md5Hex.empty() || !m_swarm) return false;  // the MD5 judges the finished file
  const auto unproven = static_cast<int>(std::count(m_mirrorProven.begin(), m_mirrorProven.end(), false));
  const int audits = std::min<int>(kAuditPieces, unproven + static_cast<int>(m_samplesPassed.size()));
  if (static_cast<int>(m_samplesPassed.size()) < audits && !m_verdicts.AnyFailed() && AnyWitness())
    return true;
  for (int m = 0; m < m_mirrors->Count(); ++m)
    if (m_verdicts.Undecided(m) && AnyWitness(m)) return true;
  return false;
}

// The torrent is not this file's (or may not be): the task leaves its swarm for good, keeping
// only pieces a mirror's bytes passed, and the mirrors finish the file over HTTP.
void DownloadTask::DoubtTorrent(const std::string& why) {
  Log("seed " + m_seed.location + " is not for this file: " + why + "; the mirrors go on alone");
  if (m_swarm) m_refusedTorrent = m_swarm->Torrent().facts.infoHash;
  LeaveSwarm(true);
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

// What the swarm has verified stays claimed (only what a mirror's bytes passed, when the
// torrent is in doubt); the file is the HTTP side's again.
void DownloadTask::LeaveSwarm(bool onlyMirrorProven) {
  m_joining.reset();
  m_torrentWaiting.reset();
  for (int m : m_heldBack) m_mirrors->Restore(m);
  m_heldBack.clear();
  if (!m_swarm) return;
  AbortAllTransfers();  // those feeding the swarm
  const PieceLayout layout = m_swarm->Layout();
  std::vector<bool> keep;
  // Once every piece is in (finishing), the map is the finishing's and the torrent seeds on.
  if (m_swarm->Joined() && m_phase == Phase::Running) {
    keep = m_swarm->Poll().written;
    m_swarm->Leave();
  } else {
    keep = PiecesHeld(m_scheduler.Done(), layout);  // finishing or finished: every piece
  }
  if (onlyMirrorProven) {
    for (size_t p = 0; p < keep.size(); ++p) keep[p] = keep[p] && p < m_mirrorProven.size() && m_mirrorProven[p];
    const uint64_t before = m_scheduler.Done().TotalBytes();
    m_scheduler.Done() = RangesOfPieces(keep, layout);
    if (m_scheduler.Done().TotalBytes() < before)
      Log(std::to_string(before - m_scheduler.Done().TotalBytes()) +
          " bytes no mirror vouched for are fetched again");
    ResetFront();
    CheckpointNow();
  } else {
    m_scheduler.Done() = RangesOfPieces(keep, layout);
  }
  KeepFrontWithin();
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
