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
// starting web seeds takes longer than a stalled connection is given.
uint64_t SwarmPatienceMs(const EngineOptions& options) {
  return std::max<uint64_t>(options.stallTimeoutMs, 30000);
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
  if (!m_active || m_phase != Phase::Running || m_swarm) return;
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
  const uint64_t size = m_sizeKnown ? m_scheduler.Size() : m_link.expectedSize;
  if (!TorrentMatchesTask(torrent->facts, m_seed, size, FileNameOf(m_savePath))) {
    Log("seed " + m_seed.location + " describes another file: mirrors only");
    return;
  }
  JoinSwarm(std::move(*torrent));
}

// The HTTP side hands over: what it wrote is made durable and claimed, then the swarm takes the
// file, holding every piece that is done whole.
void DownloadTask::JoinSwarm(TorrentFile torrent) {
  AbortAllTransfers();
  WaitForJobs();
  if (!m_sizeKnown) {
    m_scheduler.SetSize(torrent.facts.fileSize);
    m_sizeKnown = true;
  }
  CheckpointNow();
  if (m_localError) return;
  auto swarm = std::make_unique<SwarmDownload>(m_swarmSession, std::move(torrent));
  const PieceLayout layout = swarm->Layout();
  const std::vector<bool> held = PiecesHeld(m_scheduler.Done(), layout);
  std::vector<std::string> webSeeds;
  for (const std::string& mirror : m_link.mirrors) webSeeds.push_back(EscapeUrl(mirror));
  if (!swarm->Join(m_options.swarm, m_dataPath, held, webSeeds)) {
    Log("cannot join the swarm: mirrors only");
    return;
  }
  m_scheduler.Done() = RangesOfPieces(held, layout);
  m_swarm = std::move(swarm);
  m_swarmPayload = 0;
  m_swarmPolledMs = 0;
  m_swarmQuietSinceMs = NowMs();
  Log("joined the swarm holding " + std::to_string(m_scheduler.Done().TotalBytes()) + " bytes");
}

void DownloadTask::TickSwarm(uint64_t nowMs) {
  if (nowMs - m_swarmPolledMs < kSwarmPollMs) {
    Publish(nowMs);
    return;
  }
  m_swarmPolledMs = nowMs;
  const SwarmProgress progress = m_swarm->Poll();
  if (!progress.fileError.empty()) {
    Fail(kStateLocalFailure, "writing the partial file failed: " + progress.fileError);
    return;
  }
  m_scheduler.Done() = RangesOfPieces(progress.held, m_swarm->Layout());
  for (const DroppedWebSeed& seed : progress.dropped) OnWebSeedDropped(seed);
  m_swarmServerSpeed = progress.serverSpeed;
  m_swarmPeerSpeed = progress.peerSpeed;
  if (progress.payloadReceived > m_swarmPayload) {
    m_received += progress.payloadReceived - m_swarmPayload;
    m_swarmPayload = progress.payloadReceived;
    m_swarmQuietSinceMs = nowMs;
  }
  if (progress.complete) {
    m_swarm->Leave();  // kept to seed once the file is verified
    Finalize();
  } else if (nowMs - m_swarmQuietSinceMs > SwarmPatienceMs(m_options)) {
    Log("the swarm brought nothing for " + std::to_string(SwarmPatienceMs(m_options) / 1000) +
        " s: back to the mirrors");
    LeaveSwarm();
  } else if (nowMs - m_lastCheckpointMs >= m_options.checkpointIntervalMs) {
    CheckpointAsync();
  }
  Publish(nowMs);
}

// Whatever the swarm has verified stays claimed; the file is the HTTP side's again.
void DownloadTask::LeaveSwarm() {
  if (!m_swarm) return;
  if (m_swarm->Joined()) {
    const SwarmProgress progress = m_swarm->Poll();
    m_swarm->Leave();
    m_scheduler.Done() = RangesOfPieces(progress.held, m_swarm->Layout());
  }
  m_swarm.reset();
  m_swarmServerSpeed = m_swarmPeerSpeed = 0;
}

// Only bad data condemns the mirror for the HTTP side as well: a web seed the swarm cannot use
// (a scheme or an answer it does not take) may still serve plain requests.
void DownloadTask::OnWebSeedDropped(const DroppedWebSeed& seed) {
  for (int m = 0; m_mirrors && m < m_mirrors->Count(); ++m) {
    if (EscapeUrl(m_mirrors->Url(m)) != seed.url) continue;
    Log("source " + m_mirrors->Url(m) + " as web seed: " + seed.why);
    if (!seed.badData) continue;
    m_mirrors->OnError(m, seed.why);
    m_mirrors->OnFatal(m);
    PublishReport();
  }
}

}  // namespace norr::p2sp
