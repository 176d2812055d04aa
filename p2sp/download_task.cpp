/*
 * Drives one download from start to finish. A finished file already at the save path is checked
 * first; otherwise the partial file and its map are opened, earlier progress is resumed or
 * dropped, and the phase becomes Running. From then on Tick does the work: it watches stalls,
 * launches transfers, carries out decisions that were only noted as flags, and moves on to
 * finalizing or failure. Stop and Fail end a run in the same order: sources first, then pending
 * jobs, the last checkpoint and the files. Publish copies the engine thread's state into a
 * snapshot that other threads may read.
 */
#include "download_task.h"

#include <algorithm>

#include "digest/file_md5.h"
#include "log.h"
#include "magnet_fetch.h"
#include "resume_identity.h"
#include "seed_fetch.h"
#include "swarm_download.h"

namespace norr::p2sp {
namespace {

SchedulerOptions SchedulingFor(const EngineOptions& options) {
  SchedulerOptions scheduling = options.scheduler;
  // A connection count of 0 in the scheduler's own options means the general setting applies, held
  // between 1 and kMaxConnections. A setting of 0 there still gives one connection.
  if (!scheduling.connections)
    scheduling.connections = std::clamp(options.connections, 1, kMaxConnections);
  // A rate limit of 0 means unlimited, so duplicates are on only when no limit is set.
  scheduling.duplicates = options.rateLimit == 0;
  return scheduling;
}

// The volume that forces a checkpoint before the time interval is up: at 64 MiB/s that is about
// every half second.
constexpr uint64_t kCheckpointBytes = 32 * 1024 * 1024;
constexpr uint64_t kSampleBytes = 64 * 1024;
constexpr int kSampleCount = 5;
// How long the peers of a magnet link get to send its torrent before the mirrors serve alone.
constexpr uint64_t kMagnetPatienceMs = 60000;

// Each char is widened by itself, which suits platforms whose paths are wide strings but limits
// the suffix to ASCII.
PathString WithSuffix(const PathString& path, const char* suffix) {
  PathString out = path;
  for (const char* p = suffix; *p; ++p) out += static_cast<PathString::value_type>(*p);
  return out;
}

}  // namespace

// Members are initialized in the order the class declares them, so m_savePath must stay declared
// before m_dataPath and m_mapPath. Both are built from the member because the parameter has been
// moved from by then.
DownloadTask::DownloadTask(int id, EngineLink link, PathString savePath, CURLM* multi,
                           BackgroundWorker* worker, BackgroundWorker* hasher,
                           SwarmSession* swarm, PostToEngine post,
                           SystemProxyLookup* systemProxy, std::shared_ptr<TokenBucket> budget)
    : m_id(id),
      m_link(std::move(link)),
      m_savePath(std::move(savePath)),
      m_dataPath(WithSuffix(m_savePath, ".P2P")),
      m_mapPath(WithSuffix(m_savePath, ".P2P.map")),
      m_multi(multi),
      m_worker(worker),
      m_hasher(hasher),
      m_swarmSession(swarm),
      m_post(std::move(post)),
      m_systemProxy(systemProxy),
      m_budget(std::move(budget)) {
  m_status.Update([this](TaskStatus& s) { s.totalSize = m_link.expectedSize; });
}

DownloadTask::~DownloadTask() { Stop(); }

void DownloadTask::Log(const std::string& line) const {
  EngineLog().Write("task " + std::to_string(m_id) + ": " + line);
}

// ---- start and stop -------------------------------------------------------------------

void DownloadTask::Peek() {
  // A stopped task keeps kStateRunning, so it may be peeked at as well as one that never started.
  // Only the published status changes; the scheduler learns of these bytes when LoadProgress reads
  // the map again.
  if (m_active || m_state != kStateRunning || !PathExists(m_dataPath)) return;
  auto mapFile = File::Open(m_mapPath, File::Mode::ReadOnly);
  uint64_t mapSize = 0;
  if (!mapFile || !mapFile->Size(&mapSize) || mapSize == 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(mapSize, 2 * kProgressSlotSize)));
  if (mapFile->ReadAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) return;
  std::optional<ProgressMap> map = DecodeProgressFile(bytes);
  // The same size test as in LoadProgress, so progress that a start would throw away for its size
  // is not shown.
  if (!map || !map->fileSize || (m_link.expectedSize && map->fileSize != m_link.expectedSize)) return;
  uint64_t done = 0;
  for (const ByteRange& r : map->done) done += r.Length();
  m_status.Update([&](TaskStatus& s) {
    s.totalSize = map->fileSize;
    s.downloaded = done;
  });
}

void DownloadTask::Start(const EngineOptions& options) {
  // Only a finished task refuses to start again. A failed one may, and the resets below clear what
  // its last run left.
  if (m_active || m_state == kStateFinished) return;
  m_options = options;
  m_active = true;
  m_state = kStateRunning;
  m_sizeRestarted = false;
  m_validatorsRestarted = false;
  m_restartPending = false;
  m_agreedSize = 0;
  m_closedAt = UINT64_MAX;
  m_localError = false;
  m_localErrorReason.clear();
  m_failure.clear();
  ++m_generation;
  if (m_link.mirrors.empty()) {
    Fail(kStateSourcesFailed, "the link names no http source");
    return;
  }
  m_digests.reset();
  // With neither an MD5 nor a size in the link there is nothing to hold an existing file against,
  // so it is left alone and the download begins.
  bool canVerify = !m_link.md5Hex.empty() || m_link.expectedSize;
  if (m_link.verifyExisting && canVerify && PathExists(m_savePath)) {
    CheckExisting();
    return;
  }
  BeginDownload();
}

// A file already at the save path that the link's size and MD5 describe is the download. Its
// one read gives the SHA-256 too.
void DownloadTask::CheckExisting() {
  // Zero stands for an empty file as well as one that cannot be opened or measured; all of them
  // lead to a download.
  uint64_t size = 0;
  {
    auto file = File::Open(m_savePath, File::Mode::ReadOnly);
    if (!file || !file->Size(&size)) size = 0;
  }
  if (!size || (m_link.expectedSize && size != m_link.expectedSize)) {
    BeginDownload();
    return;
  }
  // Without an MD5 the size alone decides. Nothing is read, so the finished task publishes no
  // digests.
  if (m_link.md5Hex.empty()) {
    FinishExisting(size, std::nullopt);
    return;
  }
  m_phase = Phase::VerifyingExisting;
  m_checkSize = size;
  // The digests must begin at byte 0 of this file, not go on from a partial one. The result comes
  // later, through OnExistingChecked; until then Tick keeps the hashing going.
  ResetFront();
  PumpFront();
}

void DownloadTask::OnExistingChecked(const FileDigests& digests) {
  // The strings are compared as they are, so the link's MD5 has to be in the letter case that
  // HexDigest produces.
  if (norr::HexDigest(digests.md5, sizeof digests.md5) == m_link.md5Hex) {
    FinishExisting(m_checkSize, digests);
    return;
  }
  ResetFront();  // those digests were of the file at the save path
  BeginDownload();
}

void DownloadTask::FinishExisting(uint64_t size, std::optional<FileDigests> digests) {
  Log("existing file verified");
  // Publish takes the total from the scheduler, and a finished task's downloaded count from that
  // total, so the size is set even though nothing was scheduled.
  m_scheduler.SetSize(size);
  m_sizeKnown = true;
  m_digests = digests;
  m_state = kStateFinished;
  m_active = false;
  m_phase = Phase::Idle;
  Publish(NowMs());
}

void DownloadTask::BeginDownload() {
  // The pool must exist before the report, which lists its mirrors. The vectors below hold one
  // entry per mirror, indexed by its number in the link.
  m_mirrors = std::make_unique<MirrorPool>(m_link.mirrors, m_options.mirror);
  PublishReport();
  m_offeredSize.assign(m_link.mirrors.size(), std::nullopt);
  m_writtenBy.assign(m_link.mirrors.size(), RangeSet());
  m_servedHeldSize.assign(m_link.mirrors.size(), false);
  m_validators.assign(m_link.mirrors.size(), MirrorValidators());
  m_arbiter.Reset();
  m_scheduler = Scheduler(SchedulingFor(m_options));
  m_sizeKnown = false;
  // OpenFiles has already called Fail when it returns false.
  if (!OpenFiles()) return;
  m_samples.clear();
  m_sampleTries = 0;
  const bool loaded = LoadProgress();
  // Needs the result of LoadProgress, and comes before StartOver, which resets the digests in any
  // case.
  KeepFrontAcrossStart(loaded);
  if (!loaded) {
    StartOver();
  } else {
    m_samples = ResumeSamples(m_scheduler.Done(), kSampleBytes, kSampleCount);
  }
  if (m_localError) return;
  m_phase = Phase::Running;
  m_lastCheckpointMs = NowMs();
  Log("started, " + std::to_string(m_scheduler.Done().TotalBytes()) + " bytes present");
  StartSeed();
}

bool DownloadTask::OpenFiles() {
  // Noted before the open creates the file, so a failure removes only a file made here and never
  // an earlier run's bytes.
  const bool hadData = PathExists(m_dataPath);
  m_data = File::Open(m_dataPath, File::Mode::ReadWriteCreate);
  if (m_data) m_map = File::Open(m_mapPath, File::Mode::ReadWriteCreate);
  if (m_data && m_map && ReserveMapSlots()) return true;
  // Read before the files are closed and removed, since those calls can replace the system's last
  // error.
  const std::string reason = LastSystemError();
  m_data.reset();
  m_map.reset();
  if (!hadData) RemoveFilePath(m_dataPath);
  Fail(kStateLocalFailure, "cannot create the partial file: " + reason);
  return false;
}

// A new map gets the room of both its slots at once: a later checkpoint then only overwrites
// space it holds, so progress is still recorded when the disk has filled up meanwhile.
bool DownloadTask::ReserveMapSlots() {
  uint64_t size = 0;
  if (!m_map->Size(&size)) return false;
  if (size != 0) return true;
  const std::vector<uint8_t> zeros(2 * kProgressSlotSize, 0);
  return m_map->WriteAt(0, zeros.data(), zeros.size());
}

// A partial file without a byte in it is nothing to resume: it goes with its map, so a
// download that never got anything leaves nothing behind.
void DownloadTask::CloseFiles() {
  const bool opened = m_data || m_map;
  m_frontSequence = m_sequence;
  // The handles are shared, and this gives up only the task's own share. That is why Stop and Fail
  // wait for the jobs before they call this.
  m_data.reset();
  m_map.reset();
  // If no file was opened in this run, the scheduler may hold zero bytes although an earlier run's
  // partial file is on disk. Stopping during the check of an existing file is such a case, and the
  // partial file must survive it.
  if (opened && m_scheduler.Done().TotalBytes() == 0) {
    RemoveFilePath(m_mapPath);
    RemoveFilePath(m_dataPath);
  }
}

bool DownloadTask::LoadProgress() {
  uint64_t mapSize = 0, dataSize = 0;
  if (!m_map->Size(&mapSize) || mapSize == 0 || !m_data->Size(&dataSize)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(mapSize, 2 * kProgressSlotSize)));
  if (m_map->ReadAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
    return false;
  std::optional<ProgressMap> map = DecodeProgressFile(bytes);
  // Only the room reserved for its slots: a map that never recorded anything.
  if (!map && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
    return false;
  if (!map) {
    Log("progress map unreadable: starting over");
    return false;
  }
  // Taken over before the checks below, so the numbering goes on from the old map even when that
  // map is then rejected.
  m_sequence = map->sequence;
  if (map->fileSize == 0 || (m_link.expectedSize && map->fileSize != m_link.expectedSize)) {
    Log("progress map is for another size: starting over");
    return false;
  }
  // The ranges are in ascending order, so the last end is the highest byte claimed. With [0,100)
  // and [300,400) the claim is 400, and a partial file of 350 bytes is refused.
  uint64_t claimed = map->done.empty() ? 0 : map->done.back().end;
  if (claimed > dataSize) {
    Log("partial file shorter than its map claims: starting over");
    return false;
  }
  if (!map->sourceUrl.empty() &&
      std::none_of(m_link.mirrors.begin(), m_link.mirrors.end(), [&](const std::string& url) {
        return MayServeRecordedFile(map->sourceUrl, url);
      })) {
    Log("progress came from a file of another name than the link's: starting over");
    return false;
  }
  // The scheduler is touched only after every check has passed, so a rejected map leaves no size
  // and no claimed bytes behind.
  m_scheduler.SetSize(map->fileSize);
  m_sizeKnown = true;
  for (const ByteRange& r : map->done) m_scheduler.Done().Add(r.begin, r.end);
  m_sourceUrl = map->sourceUrl;
  m_source.etag = map->etag;
  m_source.lastModified = map->lastModified;
  m_sourceFromEarlierRun = true;
  return true;
}

// Forget every byte: nothing of an earlier file may mix with the new one. The empty map
// is durable before any new byte is written.
void DownloadTask::StartOver() {
  ++m_epoch;
  ResetFront();
  m_scheduler = Scheduler(SchedulingFor(m_options));
  m_sizeKnown = false;
  // The link's size wins over one the mirrors agreed on. With neither, the size stays unknown
  // until a source tells it.
  if (m_link.expectedSize || m_agreedSize) {
    m_scheduler.SetSize(m_link.expectedSize ? m_link.expectedSize : m_agreedSize);
    m_sizeKnown = true;
  }
  m_sourceUrl.clear();
  m_source = Validators();
  m_sourceFromEarlierRun = false;
  m_offeredSize.assign(m_link.mirrors.size(), std::nullopt);
  m_writtenBy.assign(m_link.mirrors.size(), RangeSet());
  m_servedHeldSize.assign(m_link.mirrors.size(), false);
  m_arbiter.Reset();
  m_samples.clear();
  // The data is cut before the map is emptied. If the run dies in between, the old map claims more
  // than the empty file holds, and LoadProgress refuses it.
  if (!m_data->Truncate(0) || !m_data->Sync()) {
    Fail(kStateLocalFailure, "cannot truncate the partial file: " + LastSystemError());
    return;
  }
  CheckpointNow();
}

void DownloadTask::Stop() {
  if (!m_active) return;
  // Raised before the waits below, because a running hash gives up when the generation changes;
  // otherwise Stop could wait for a long read.
  ++m_generation;
  DropSeedFetches();
  LeaveSwarm();
  AbortAllTransfers();
  // Also while checking: the next start then finds every byte claimed, and the digests so
  // far still cover what the file holds.
  if (m_data && (m_phase == Phase::Running || m_phase == Phase::Finalizing) && !m_localError) {
    WaitForJobs();
    CheckpointNow();
  }
  WaitForJobs();
  CloseFiles();
  // m_state is left at kStateRunning: a stopped task is one that is running but not active, and
  // Start accepts it.
  m_active = false;
  m_phase = Phase::Idle;
  m_speed.Clear();
  m_httpSpeed.Clear();
  Publish(NowMs());
  Log("stopped");
}

void DownloadTask::Fail(TaskState state, const std::string& why) {
  Log("failed (" + std::to_string(state) + "): " + why);
  m_failure = why;
  DropSeedFetches();
  LeaveSwarm();
  AbortAllTransfers();
  // Bytes claimed are only those written; they stay claimed after a local failure too, so a
  // disk that was full goes on from them once space is freed (a failing map write leaves the
  // previous slot in force).
  if (m_data && m_phase == Phase::Running) {
    WaitForJobs();
    CheckpointNow();
  }
  WaitForJobs();
  CloseFiles();
  m_state = state;
  m_active = false;
  m_phase = Phase::Idle;
  ++m_generation;
  Publish(NowMs());
  PublishReport();
}

void DownloadTask::OnWriteFailed() {
  // The reason of the first failure is kept; later ones are often just its consequences. The task
  // itself fails when Tick sees the flag and calls FailWriting.
  if (!m_localError) m_localErrorReason = LastSystemError();
  m_localError = true;
}

void DownloadTask::FailWriting() {
  Fail(kStateLocalFailure, "writing the partial file failed" +
                               (m_localErrorReason.empty() ? "" : ": " + m_localErrorReason));
}

// ---- scheduling -----------------------------------------------------------------------

void DownloadTask::Tick(uint64_t nowMs, std::optional<uint64_t> releaseUpToMs) {
  if (m_magnetFetch && nowMs - m_magnetSinceMs >= kMagnetPatienceMs) {
    Log("seed " + m_seed.location + ": no torrent from its peers; mirrors only");
    // From here SeedPending no longer counts the magnet link, so a task whose mirrors are all
    // disabled may fail instead of waiting on.
    m_magnetFetch.reset();
  }
  TickSeeding(nowMs);
  // Activity and phase are tested again before each step, because the step before may have failed
  // or ended the run.
  if (m_active && m_phase == Phase::Running) {
    KeepFrontWithin();
    ReleaseHeld(nowMs, releaseUpToMs);
  }
  if (m_active && m_phase == Phase::Running) ResumeRedirected(nowMs);
  if (m_active && m_phase == Phase::Running && m_swarm) {
    CheckStalls(nowMs);
    if (m_localError) {
      FailWriting();
    } else {
      TickSwarm(nowMs);
      // TickSwarm may have left the swarm or ended the phase. After leaving, the next tick takes
      // the branch for mirrors alone.
      if (m_swarm && m_phase == Phase::Running) LaunchTransfers(nowMs);
    }
  } else if (m_active && m_phase == Phase::Running) {
    CheckStalls(nowMs);
    ConsiderTorrent();
    // Transfers whose span others have finished.
    std::vector<Transfer*> done;
    // Collected first and finished afterwards, so FinishTransfer may remove entries from
    // m_transfers without upsetting this loop.
    for (auto& [id, t] : m_transfers)
      if (t->decided && !t->sample && m_scheduler.IsFinished(id)) done.push_back(t.get());
    for (Transfer* t : done) {
      t->outcome = TransferOutcome::ReachedEnd;
      FinishTransfer(t, CURLE_OK);
    }
    // The order matters: transfers end, their queued writes land, and only then is the file
    // truncated. A write still pending would otherwise put old bytes into the new file.
    if (m_restartPending && !m_localError) {
      m_restartPending = false;
      AbortAllTransfers();
      WaitForJobs();
      StartOver();
    }
    if (m_localError) {
      FailWriting();
    } else if (m_phase == Phase::Running) {
      // A known size of 0 is complete at once, while an unknown size is never complete, whatever
      // has arrived.
      bool complete = m_sizeKnown && (m_scheduler.Size() == 0 || m_scheduler.Complete());
      if (complete && m_transfers.empty()) {
        Finalize();
      } else if (m_transfers.empty() && m_mirrors->AllDisabled() && !SeedPending() &&
                 !m_joining) {
        // (Not while a torrent is on its way: its peers may still bring the file.)
        Fail(kStateSourcesFailed, "every source failed");
      } else {
        LaunchTransfers(nowMs);
        // Also by volume, so the disk writes along with the network instead of leaving
        // everything for the flush at the end.
        if (nowMs - m_lastCheckpointMs >= m_options.checkpointIntervalMs ||
            m_received - m_receivedAtCheckpoint >= kCheckpointBytes)
          CheckpointAsync();
      }
    }
  }
  // Runs in every phase, since checking an existing file and the final check advance through it
  // too.
  PumpFront();
  Publish(nowMs);
}

// ---- status ---------------------------------------------------------------------------

void DownloadTask::Publish(uint64_t nowMs) {
  uint32_t speed = 0, httpSpeed = 0;
  if (m_active && m_phase == Phase::Running) {
    m_speed.Add(nowMs, m_received);
    m_httpSpeed.Add(nowMs, m_httpReceived);
    // Saturates at UINT32_MAX; a plain cast would show a rate of 2^32 bytes per second as 0.
    const auto clamp = [](uint64_t rate) {
      return static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX));
    };
    speed = clamp(m_speed.BytesPerSecond(250));
    httpSpeed = clamp(m_httpSpeed.BytesPerSecond(250));
  }
  // Outside these phases the published byte count is left as it was, so a stopped task goes on
  // showing its progress instead of 0.
  const bool counting = m_phase == Phase::Running || m_phase == Phase::Finalizing;
  const uint64_t done = counting ? m_scheduler.Done().TotalBytes() : 0;
  const bool checking =
      m_active && (m_phase == Phase::Finalizing || m_phase == Phase::VerifyingExisting);
  const uint64_t hashed = m_front.Hashed();
  const uint64_t checked = checking ? std::min(hashed, m_checkSize) : 0;
  m_status.Update([&](TaskStatus& s) {
    if (m_sizeKnown) s.totalSize = m_scheduler.Size();
    if (m_state == kStateFinished) {
      s.downloaded = s.totalSize;  // also for an existing file found complete
    } else if (counting) {
      s.downloaded = done;
    }
    if (m_swarm && m_phase == Phase::Running) {
      // The HTTP rate is used here because m_received also counts the swarm's bytes, which would
      // then appear in both speeds.
      s.serverSpeed = httpSpeed + m_swarmServerSpeed;  // the torrent's own web seeds too
      s.peerSpeed = m_swarmPeerSpeed;
    } else {
      s.serverSpeed = speed;
      s.peerSpeed = 0;
    }
    s.state = m_state;
    s.active = m_active;
    s.received = m_received;
    s.frontHashed = hashed;
    s.phase = checking ? kPhaseChecking : kPhaseTransferring;
    s.bytesToCheck = checking ? m_checkSize : 0;
    s.checkedBytes = checking ? checked : 0;
    // Cleared on each publish, while the digest bytes stay in the status. Readers must look at the
    // flags before they use them.
    s.digestFlags = 0;
    if (m_state == kStateFinished && m_digests) {
      s.digestFlags = kDigestSha256 | kDigestMd5;
      std::copy(std::begin(m_digests->sha256), std::end(m_digests->sha256), s.sha256);
      std::copy(std::begin(m_digests->md5), std::end(m_digests->md5), s.md5);
    }
  });
}

void DownloadTask::PublishReport() {
  TaskReport report;
  report.failure = m_failure;
  // There is no pool before the first BeginDownload, so an early failure reports its reason with
  // an empty source list.
  for (int m = 0; m_mirrors && m < m_mirrors->Count(); ++m) {
    SourceReport source;
    source.url = m_mirrors->Url(m);
    source.lastError = m_mirrors->LastError(m);
    source.errors = m_mirrors->ErrorCount(m);
    source.retryAtMs = m_mirrors->RetryAtMs(m);
    source.givenUp = !m_mirrors->Usable(m);
    report.sources.push_back(std::move(source));
  }
  m_report.Update([&](TaskReport& r) { r = std::move(report); });
}

// Returns a copy, so the caller's thread never touches fields the engine is changing.
TaskStatus DownloadTask::PublishedStatus() const { return m_status.Read(); }

TaskReport DownloadTask::PublishedReport() const { return m_report.Read(); }

}  // namespace norr::p2sp
