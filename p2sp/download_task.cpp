#include "download_task.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "log.h"
#include "magnet_fetch.h"
#include "piece_ranges.h"
#include "seed_fetch.h"
#include "source_error.h"
#include "swarm_download.h"
#include "download/file_md5.h"
#include "download/md5.h"

namespace norr::p2sp {
namespace {

// One share per connection: a known size is spread at once instead of by halving the first
// transfer again and again, each cut throwing away what its server had already sent.
SchedulerOptions SchedulingFor(const EngineOptions& options) {
  SchedulerOptions scheduling = options.scheduler;
  if (!scheduling.shares) scheduling.shares = std::clamp(options.connections, 1, kMaxConnections);
  return scheduling;
}

constexpr size_t kWriteBuffer = 256 * 1024;
constexpr uint64_t kSpeedWindowMs = 2000;
constexpr uint64_t kCheckpointBytes = 32 * 1024 * 1024;
constexpr uint64_t kSwarmPollMs = 200;
// How long the peers of a magnet link get to send its torrent before the mirrors serve alone.
constexpr uint64_t kMagnetPatienceMs = 60000;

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

PathString WithSuffix(const PathString& path, const char* suffix) {
  PathString out = path;
  for (const char* p = suffix; *p; ++p) out += static_cast<PathString::value_type>(*p);
  return out;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  return t->task->OnHeader(*t, data, size * count);
}

size_t BodyCallback(char* data, size_t size, size_t count, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  return t->task->OnBody(*t, data, size * count);
}

bool ValidatorsDiffer(const std::string& etagA, const std::string& lmA, const std::string& etagB,
                      const std::string& lmB) {
  if (!etagA.empty() && !etagB.empty()) return etagA != etagB;
  if (!lmA.empty() && !lmB.empty()) return lmA != lmB;
  return false;
}

// MD5 of a whole file; empty on a read error or once the task's generation moved on (the
// task was stopped: nobody wants the result, and a shutdown must not wait for it).
std::string HashFile(const PathString& path, const std::atomic<uint64_t>& generation,
                     uint64_t wanted) {
  auto file = File::Open(path, File::Mode::ReadOnly);
  if (!file) return {};
  norr::CMd5 md5;
  std::vector<char> buf(1024 * 1024);
  uint64_t offset = 0;
  for (;;) {
    if (generation != wanted) return {};
    long long n = file->ReadAt(offset, buf.data(), buf.size());
    if (n < 0) return {};
    if (n == 0) break;
    md5.Update(buf.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  uint8_t digest[norr::CMd5::kDigestSize];
  md5.Final(digest);
  return norr::HexDigest(digest, sizeof digest);
}

}  // namespace

DownloadTask::DownloadTask(int id, EngineLink link, PathString savePath, CURLM* multi,
                           BackgroundWorker* worker, BackgroundWorker* hasher,
                           SwarmSession* swarm, PostToEngine post)
    : m_id(id),
      m_link(std::move(link)),
      m_savePath(std::move(savePath)),
      m_dataPath(WithSuffix(m_savePath, ".P2P")),
      m_mapPath(WithSuffix(m_savePath, ".P2P.map")),
      m_multi(multi),
      m_worker(worker),
      m_hasher(hasher),
      m_swarmSession(swarm),
      m_post(std::move(post)) {
  m_status.Update([this](TaskStatus& s) { s.totalSize = m_link.expectedSize; });
}

DownloadTask::~DownloadTask() { Stop(); }

void DownloadTask::Log(const std::string& line) const {
  EngineLog().Write("task " + std::to_string(m_id) + ": " + line);
}

// ---- start and stop -------------------------------------------------------------------

void DownloadTask::Peek() {
  if (m_active || m_state != kStateRunning || !PathExists(m_dataPath)) return;
  auto mapFile = File::Open(m_mapPath, File::Mode::ReadOnly);
  uint64_t mapSize = 0;
  if (!mapFile || !mapFile->Size(&mapSize) || mapSize == 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(mapSize, 2 * kProgressSlotSize)));
  if (mapFile->ReadAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) return;
  std::optional<ProgressMap> map = DecodeProgressFile(bytes);
  if (!map || !map->fileSize || (m_link.expectedSize && map->fileSize != m_link.expectedSize)) return;
  uint64_t done = 0;
  for (const ByteRange& r : map->done) done += r.Length();
  m_status.Update([&](TaskStatus& s) {
    s.totalSize = map->fileSize;
    s.downloaded = done;
  });
}

void DownloadTask::Start(const EngineOptions& options) {
  if (m_active || m_state == kStateFinished) return;
  m_options = options;
  m_active = true;
  m_state = kStateRunning;
  m_restarts = 0;
  m_localError = false;
  m_failure.clear();
  ++m_generation;
  if (m_link.mirrors.empty()) {
    Fail(kStateSourcesFailed, "the link names no http source");
    return;
  }
  bool canVerify = !m_link.md5Hex.empty() || m_link.expectedSize;
  if (m_link.verifyExisting && canVerify && PathExists(m_savePath)) {
    m_phase = Phase::VerifyingExisting;
    auto self = shared_from_this();
    uint64_t generation = m_generation;
    m_hasher->Post([self, generation] {
      uint64_t size = 0;
      {
        auto file = File::Open(self->m_savePath, File::Mode::ReadOnly);
        if (!file || !file->Size(&size)) size = 0;
      }
      const EngineLink& link = self->m_link;
      bool ok = size && (!link.expectedSize || size == link.expectedSize) &&
                (link.md5Hex.empty() ||
                 HashFile(self->m_savePath, self->m_generation, generation) == link.md5Hex);
      self->m_post([self, generation, ok, size] {
        if (generation != self->m_generation || !self->m_active) return;
        if (ok) {
          self->Log("existing file verified");
          self->m_scheduler.SetSize(size);
          self->m_sizeKnown = true;
          self->m_state = kStateFinished;
          self->m_active = false;
          self->m_phase = Phase::Idle;
          self->Publish(NowMs());
        } else {
          self->BeginDownload();
        }
      });
    });
    return;
  }
  BeginDownload();
}

void DownloadTask::BeginDownload() {
  m_mirrors = std::make_unique<MirrorPool>(m_link.mirrors, m_options.mirror);
  PublishReport();
  m_seen.assign(m_link.mirrors.size(), Validators());
  m_scheduler = Scheduler(SchedulingFor(m_options));
  m_sizeKnown = false;
  if (!OpenFiles()) return;
  if (!LoadProgress()) StartOver();
  if (m_localError) return;
  m_phase = Phase::Running;
  m_lastCheckpointMs = NowMs();
  Log("started, " + std::to_string(m_scheduler.Done().TotalBytes()) + " bytes present");
  StartSeed();
}

bool DownloadTask::OpenFiles() {
  const bool hadData = PathExists(m_dataPath);
  m_data = File::Open(m_dataPath, File::Mode::ReadWriteCreate);
  if (m_data) m_map = File::Open(m_mapPath, File::Mode::ReadWriteCreate);
  if (m_data && m_map && ReserveMapSlots()) return true;
  m_data.reset();
  m_map.reset();
  if (!hadData) RemoveFilePath(m_dataPath);
  Fail(kStateLocalFailure, "cannot create the partial file");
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
  m_data.reset();
  m_map.reset();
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
  m_sequence = map->sequence;
  if (map->fileSize == 0 || (m_link.expectedSize && map->fileSize != m_link.expectedSize)) {
    Log("progress map is for another size: starting over");
    return false;
  }
  uint64_t claimed = map->done.empty() ? 0 : map->done.back().end;
  if (claimed > dataSize) {
    Log("partial file shorter than its map claims: starting over");
    return false;
  }
  if (!map->sourceUrl.empty() && m_mirrors->Find(map->sourceUrl) < 0) {
    Log("progress came from a source no longer in the link: starting over");
    return false;
  }
  m_scheduler.SetSize(map->fileSize);
  m_sizeKnown = true;
  for (const ByteRange& r : map->done) m_scheduler.Done().Add(r.begin, r.end);
  m_sourceUrl = map->sourceUrl;
  m_source.known = !m_sourceUrl.empty();
  m_source.etag = map->etag;
  m_source.lastModified = map->lastModified;
  return true;
}

// Forget every byte: nothing of an earlier file may mix with the new one. The empty map
// is durable before any new byte is written.
void DownloadTask::StartOver() {
  ++m_epoch;
  m_scheduler = Scheduler(SchedulingFor(m_options));
  m_sizeKnown = false;
  if (m_link.expectedSize) {
    m_scheduler.SetSize(m_link.expectedSize);
    m_sizeKnown = true;
  }
  m_sourceUrl.clear();
  m_source = Validators();
  m_seen.assign(m_link.mirrors.size(), Validators());
  if (!m_data->Truncate(0) || !m_data->Sync()) {
    Fail(kStateLocalFailure, "cannot truncate the partial file");
    return;
  }
  CheckpointNow();
}

void DownloadTask::RestartFromScratch(const char* why) {
  Log(std::string("source changed (") + why + "): starting over");
  AbortAllTransfers();
  if (++m_restarts > m_options.maxRestarts) {
    Fail(kStateSourcesFailed, "the source keeps changing");
    return;
  }
  WaitForJobs();
  StartOver();
}

void DownloadTask::Stop() {
  if (!m_active) return;
  ++m_generation;
  DropSeedFetches();
  LeaveSwarm();
  AbortAllTransfers();
  if (m_data && m_phase == Phase::Running && !m_localError) {
    WaitForJobs();
    CheckpointNow();
  }
  WaitForJobs();
  CloseFiles();
  m_active = false;
  m_phase = Phase::Idle;
  m_speedSamples.clear();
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

// ---- scheduling -----------------------------------------------------------------------

void DownloadTask::Tick(uint64_t nowMs) {
  if (m_magnetFetch && nowMs - m_magnetSinceMs >= kMagnetPatienceMs) {
    Log("seed " + m_seed.location + ": no torrent from its peers; mirrors only");
    m_magnetFetch.reset();
  }
  if (m_active && m_phase == Phase::Running && m_swarm) {
    TickSwarm(nowMs);
  } else if (m_active && m_phase == Phase::Running) {
    CheckStalls(nowMs);
    // Transfers whose span others have finished.
    std::vector<Transfer*> done;
    for (auto& [id, t] : m_transfers)
      if (t->decided && m_scheduler.IsFinished(id)) done.push_back(t.get());
    for (Transfer* t : done) {
      t->outcome = TransferOutcome::ReachedEnd;
      FinishTransfer(t, CURLE_OK);
    }
    if (m_localError) {
      Fail(kStateLocalFailure, "writing the partial file failed");
    } else if (m_phase == Phase::Running) {
      bool complete = m_sizeKnown && (m_scheduler.Size() == 0 || m_scheduler.Complete());
      if (complete && m_transfers.empty()) {
        Finalize();
      } else if (m_transfers.empty() && m_mirrors->AllDisabled() && !SeedPending()) {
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
  Publish(nowMs);
}

void DownloadTask::LaunchTransfers(uint64_t nowMs) {
  int limit = std::clamp(m_options.connections, 1, kMaxConnections);
  while (static_cast<int>(m_transfers.size()) < limit) {
    if (!m_sizeKnown && !m_transfers.empty()) return;  // the first answer tells the size
    bool anyRange = m_mirrors->AnyUsableWithRange();
    if (m_sizeKnown && !anyRange) {
      // No mirror serves spans: one connection from offset 0 rewrites the whole file.
      if (!m_transfers.empty()) return;
      m_scheduler.Done().Clear();
      m_scheduler.HandOutWholeGaps();
    }
    int mirror = m_mirrors->Pick(nowMs, m_sizeKnown && anyRange);
    if (mirror < 0) return;
    std::optional<ByteRange> span = m_scheduler.Assign(m_nextTransferId, nowMs);
    if (!span) return;
    StartTransfer(mirror, *span, nowMs);
  }
}

void DownloadTask::StartTransfer(int mirror, const ByteRange& span, uint64_t nowMs) {
  auto t = std::make_unique<Transfer>(this, m_nextTransferId++, mirror);
  t->epoch = m_epoch;
  t->request.begin = span.begin;
  t->request.end = span.end;
  t->startedMs = t->lastByteMs = nowMs;
  t->writePos = span.begin;
  t->easy = curl_easy_init();
  if (!t->easy) {
    m_scheduler.Release(t->id);
    return;
  }
  char range[64];
  if (span.end == kOpenEnd)
    std::snprintf(range, sizeof range, "%llu-", static_cast<unsigned long long>(span.begin));
  else
    std::snprintf(range, sizeof range, "%llu-%llu", static_cast<unsigned long long>(span.begin),
                  static_cast<unsigned long long>(span.end - 1));
  const std::string url = EscapeUrl(m_mirrors->Url(mirror));
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_RANGE, range);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  SetHttpOnlyRequest(e);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, BodyCallback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  if (m_source.known && m_mirrors->Url(mirror) == m_sourceUrl) {
    // A changed file answers 200 instead of mixing new bytes into old ones.
    std::string validator = m_source.etag.compare(0, 2, "W/") != 0 && !m_source.etag.empty()
                                ? m_source.etag
                                : m_source.lastModified;
    if (!validator.empty())
      t->headers = curl_slist_append(t->headers, ("If-Range: " + validator).c_str());
  }
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  if (curl_multi_add_handle(m_multi, e) != CURLM_OK) {
    m_scheduler.Release(t->id);
    return;
  }
  m_mirrors->OnStart(mirror);
  m_transfers[t->id] = std::move(t);
}

// ---- responses ------------------------------------------------------------------------

size_t DownloadTask::OnHeader(Transfer& t, const char* data, size_t size) {
  ParseHeaderLine(std::string(data, size), &t.head);
  return size;
}

bool DownloadTask::SourceChanged(const Transfer& t) const {
  const Validators& seen = m_seen[t.mirror];
  if (seen.known)
    return ValidatorsDiffer(seen.etag, seen.lastModified, t.head.etag, t.head.lastModified);
  if (m_source.known && m_mirrors->Url(t.mirror) == m_sourceUrl)
    return ValidatorsDiffer(m_source.etag, m_source.lastModified, t.head.etag,
                            t.head.lastModified);
  return false;
}

bool DownloadTask::Decide(Transfer& t) {
  t.decided = true;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.head.status = status;
  if ((status == 200 || status == 206) && SourceChanged(t)) {
    t.outcome = TransferOutcome::Changed;
    return false;
  }
  uint64_t known = m_sizeKnown ? m_scheduler.Size() : 0;
  t.decision = CheckResponse(t.request, t.head, known);
  if (t.decision.verdict != Verdict::Write) {
    t.outcome = TransferOutcome::Rejected;
    return false;
  }
  if (!m_sizeKnown && t.decision.totalSize) {
    m_scheduler.SetSize(t.decision.totalSize);
    m_sizeKnown = true;
  }
  if (!t.decision.rangeSupported) m_mirrors->OnNoRange(t.mirror);
  Validators& seen = m_seen[t.mirror];
  if (!seen.known) {
    seen.known = true;
    seen.etag = t.head.etag;
    seen.lastModified = t.head.lastModified;
  }
  if (!m_source.known) {
    m_sourceUrl = m_mirrors->Url(t.mirror);
    m_source = seen;
  }
  t.writePos = t.decision.writeBegin;
  return true;
}

size_t DownloadTask::OnBody(Transfer& t, const char* data, size_t size) {
  if (t.outcome != TransferOutcome::Running) return 0;
  if (!t.decided && !Decide(t)) return 0;
  t.lastByteMs = NowMs();
  t.bodyBytes += size;
  m_received += size;
  m_mirrors->OnBytes(t.mirror);
  uint64_t end = std::min(m_scheduler.EndOf(t.id), t.decision.writeEnd);
  if (t.writePos >= end) {
    t.outcome = TransferOutcome::ReachedEnd;
    return 0;
  }
  size_t take = static_cast<size_t>(std::min<uint64_t>(size, end - t.writePos));
  if (t.buffer.empty()) t.bufferBegin = t.writePos;
  t.buffer.insert(t.buffer.end(), data, data + take);
  t.writePos += take;
  bool atEnd = t.writePos >= end;
  if ((t.buffer.size() >= kWriteBuffer || atEnd) && !Flush(t)) return 0;
  if (atEnd && end < t.request.end) {
    t.outcome = TransferOutcome::ReachedEnd;  // the rest of its request belongs to another
    return 0;
  }
  return size;
}

bool DownloadTask::Flush(Transfer& t) {
  if (t.buffer.empty() || !m_data) return true;
  uint64_t end = std::min<uint64_t>(t.bufferBegin + t.buffer.size(), m_scheduler.EndOf(t.id));
  if (end > t.bufferBegin) {
    if (!m_data->WriteAt(t.bufferBegin, t.buffer.data(), static_cast<size_t>(end - t.bufferBegin))) {
      t.outcome = TransferOutcome::LocalError;
      m_localError = true;
      t.buffer.clear();
      return false;
    }
    m_scheduler.OnWritten(t.id, t.bufferBegin, end, NowMs());
  }
  t.buffer.clear();
  return true;
}

void DownloadTask::OnTransferDone(Transfer* t, CURLcode result) { FinishTransfer(t, result); }

void DownloadTask::FinishTransfer(Transfer* t, CURLcode result) {
  uint64_t nowMs = NowMs();
  if (t->decided && t->decision.verdict == Verdict::Write &&
      t->outcome != TransferOutcome::LocalError && t->outcome != TransferOutcome::Changed)
    Flush(*t);
  if (t->bodyBytes && nowMs > t->startedMs + 200)
    m_mirrors->OnSpeedSample(t->mirror, t->bodyBytes * 1000 / (nowMs - t->startedMs));

  if (result == CURLE_OK && t->outcome == TransferOutcome::Running && !t->decided) {
    Decide(*t);  // a response without a body
    if (t->decision.verdict == Verdict::Write && t->decision.totalSize == 0 &&
        t->head.contentLength && *t->head.contentLength == 0 && t->request.begin == 0) {
      m_sizeKnown = true;  // an empty file
    }
  }

  int mirror = t->mirror;
  std::string error;  // what went wrong with the source, if anything did
  switch (t->outcome) {
    case TransferOutcome::Rejected:
      if (t->decision.verdict != Verdict::NoRange)
        error = DescribeRefusedResponse(t->decision.verdict, t->head);
      switch (t->decision.verdict) {
        case Verdict::Transient:
        case Verdict::WrongRange:
          m_mirrors->OnTransient(mirror, nowMs, t->head.retryAfterSeconds);
          break;
        case Verdict::NoRange:
          m_mirrors->OnNoRange(mirror);
          break;
        default:
          m_mirrors->OnFatal(mirror);
      }
      break;
    case TransferOutcome::Stalled:
      error = "no data for " + std::to_string(m_options.stallTimeoutMs / 1000) + " s";
      m_mirrors->OnConnectionLost(mirror, nowMs, t->bodyBytes);
      break;
    case TransferOutcome::Running:
      if (result != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &osErrno);
        error = DescribeTransportError(result, osErrno);
        m_mirrors->OnConnectionLost(mirror, nowMs, t->bodyBytes);
      } else if (m_sizeKnown == false && t->decided) {
        // Body of unknown length ended cleanly: that is the size.
        m_scheduler.SetSize(t->writePos);
        m_sizeKnown = true;
      } else if (t->bodyBytes == 0 && !m_scheduler.IsFinished(t->id)) {
        error = "answered with no data";
        m_mirrors->OnTransient(mirror, nowMs, std::nullopt);
      }
      break;
    default:
      break;
  }
  bool changed = t->outcome == TransferOutcome::Changed && t->epoch == m_epoch;
  bool sourceMirror = m_mirrors->Url(mirror) == m_sourceUrl;
  m_scheduler.Release(t->id);
  m_mirrors->OnEnd(mirror);
  curl_multi_remove_handle(m_multi, t->easy);
  m_transfers.erase(t->id);  // destroys t
  if (changed && !sourceMirror) {
    error = "serves another file now";
    m_mirrors->OnFatal(mirror);
  }
  if (!error.empty()) {
    Log("source " + m_mirrors->Url(mirror) + ": " + error);
    m_mirrors->OnError(mirror, error);
    PublishReport();
  }
  if (changed && sourceMirror) RestartFromScratch("validators differ");
}

void DownloadTask::AbortAllTransfers() {
  while (!m_transfers.empty()) {
    Transfer* t = m_transfers.begin()->second.get();
    // Discarded, whatever they saw: none of them may start another restart.
    if (t->outcome == TransferOutcome::Running || t->outcome == TransferOutcome::Changed)
      t->outcome = TransferOutcome::ReachedEnd;
    FinishTransfer(t, CURLE_OK);
  }
}

void DownloadTask::CheckStalls(uint64_t nowMs) {
  std::vector<Transfer*> stalled;
  for (auto& [id, t] : m_transfers)
    if (nowMs - t->lastByteMs > m_options.stallTimeoutMs) stalled.push_back(t.get());
  for (Transfer* t : stalled) {
    Log("connection to " + m_mirrors->Url(t->mirror) + " stalled");
    t->outcome = TransferOutcome::Stalled;
    FinishTransfer(t, CURLE_OPERATION_TIMEDOUT);
  }
}

// ---- progress map ---------------------------------------------------------------------

ProgressMap DownloadTask::Snapshot() {
  ProgressMap map;
  map.sequence = ++m_sequence;
  map.fileSize = m_sizeKnown ? m_scheduler.Size() : 0;
  map.pieceSize = m_options.pieceSize;
  map.sourceUrl = m_sourceUrl;
  map.etag = m_source.etag;
  map.lastModified = m_source.lastModified;
  if (map.fileSize) map.done = m_scheduler.Done().Ranges();
  return map;
}

// The data is flushed before the map that claims it is written.
void DownloadTask::CheckpointAsync() {
  if (!m_data || !m_map) return;
  if (m_pendingJobs->load() > 0) return;  // the disk is behind; claim it next time
  m_lastCheckpointMs = NowMs();
  m_receivedAtCheckpoint = m_received;
  for (auto& [id, t] : m_transfers) Flush(*t);
  ProgressMap map = Snapshot();
  std::shared_ptr<File> data = m_data, mapFile = m_map;
  auto pending = m_pendingJobs;
  ++*pending;
  m_worker->Post([data, mapFile, map, pending] {
    if (data->Sync()) {
      std::vector<uint8_t> slot = EncodeProgressSlot(map);
      if (mapFile->WriteAt(ProgressSlotOffset(map.sequence), slot.data(), slot.size()))
        mapFile->Sync();
    }
    --*pending;
  });
}

void DownloadTask::CheckpointNow() {
  m_lastCheckpointMs = NowMs();
  if (!m_data || !m_map) return;
  ProgressMap map = Snapshot();
  std::vector<uint8_t> slot = EncodeProgressSlot(map);
  if (!m_data->Sync() || !m_map->WriteAt(ProgressSlotOffset(map.sequence), slot.data(), slot.size()) ||
      !m_map->Sync()) {
    m_localError = true;
  }
}

void DownloadTask::WaitForJobs() {
  while (m_pendingJobs->load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- completion -----------------------------------------------------------------------

void DownloadTask::Finalize() {
  m_phase = Phase::Finalizing;
  DropSeedFetches();  // the file is whole: a torrent still on its way is of no use
  uint64_t size = m_scheduler.Size();
  WaitForJobs();
  uint64_t actual = 0;
  if (!m_data->Truncate(size) || !m_data->Sync() || !m_data->Size(&actual) || actual != size) {
    Fail(kStateLocalFailure, "cannot complete the partial file");
    return;
  }
  if (m_link.expectedSize && size != m_link.expectedSize) {
    Fail(kStateSourcesFailed, "size differs from the link's");
    return;
  }
  uint64_t generation = m_generation;
  if (m_link.md5Hex.empty()) {
    OnVerified(true, generation);
    return;
  }
  auto self = shared_from_this();
  m_hasher->Post([self, generation] {
    bool ok = HashFile(self->m_dataPath, self->m_generation, generation) == self->m_link.md5Hex;
    self->m_post([self, ok, generation] { self->OnVerified(ok, generation); });
  });
}

void DownloadTask::OnVerified(bool ok, uint64_t generation) {
  if (generation != m_generation || !m_active) return;
  if (!ok) {
    // Bad bytes must not be trusted by the next run either.
    m_scheduler.Done().Clear();
    m_data->Truncate(0);
    CheckpointNow();
    m_phase = Phase::Running;
    Fail(kStateLocalFailure, "MD5 of the downloaded file does not match the link");
    return;
  }
  m_data.reset();
  m_map.reset();
  if (!ReplaceFilePath(m_dataPath, m_savePath)) {
    Fail(kStateLocalFailure, "cannot move the finished file to the save path");
    return;
  }
  RemoveFilePath(m_mapPath);
  Log("finished");
  if (m_swarm && m_swarm->Seed(m_options.swarm, m_savePath)) Log("seeding the finished file");
  m_state = kStateFinished;
  m_active = false;
  m_phase = Phase::Idle;
  Publish(NowMs());
}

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
          m_seed.location, [weak, generation, post](std::vector<char> body, std::string error) {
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
  for (const auto& [url, why] : progress.dropped) OnWebSeedError(url, why);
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

void DownloadTask::OnWebSeedError(const std::string& url, const std::string& error) {
  for (int m = 0; m_mirrors && m < m_mirrors->Count(); ++m) {
    if (EscapeUrl(m_mirrors->Url(m)) != url) continue;
    Log("source " + m_mirrors->Url(m) + ": " + error);
    m_mirrors->OnError(m, error);
    m_mirrors->OnFatal(m);
    PublishReport();
  }
}

// ---- status ---------------------------------------------------------------------------

void DownloadTask::Publish(uint64_t nowMs) {
  uint32_t speed = 0;
  if (m_active && m_phase == Phase::Running) {
    if (m_speedSamples.empty() || nowMs - m_speedSamples.back().first >= 100)
      m_speedSamples.emplace_back(nowMs, m_received);
    while (m_speedSamples.size() > 2 && nowMs - m_speedSamples[1].first >= kSpeedWindowMs)
      m_speedSamples.pop_front();
    auto& [firstMs, firstBytes] = m_speedSamples.front();
    if (nowMs - firstMs >= 250)
      speed = static_cast<uint32_t>(
          std::min<uint64_t>((m_received - firstBytes) * 1000 / (nowMs - firstMs), UINT32_MAX));
  }
  const bool counting = m_phase == Phase::Running || m_phase == Phase::Finalizing;
  const uint64_t done = counting ? m_scheduler.Done().TotalBytes() : 0;
  m_status.Update([&](TaskStatus& s) {
    if (m_sizeKnown) s.totalSize = m_scheduler.Size();
    if (m_state == kStateFinished) {
      s.downloaded = s.totalSize;  // also for an existing file found complete
    } else if (counting) {
      s.downloaded = done;
    }
    if (m_swarm && m_phase == Phase::Running) {
      s.serverSpeed = m_swarmServerSpeed;
      s.peerSpeed = m_swarmPeerSpeed;
    } else {
      s.serverSpeed = speed;
      s.peerSpeed = 0;
    }
    s.state = m_state;
    s.active = m_active;
    s.received = m_received;
  });
}

void DownloadTask::PublishReport() {
  TaskReport report;
  report.failure = m_failure;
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

TaskStatus DownloadTask::PublishedStatus() const { return m_status.Read(); }

TaskReport DownloadTask::PublishedReport() const { return m_report.Read(); }

}  // namespace norr::p2sp
