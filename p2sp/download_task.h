#pragma once
// One download: its files, progress map, mirrors, scheduler and running transfers. Lives on
// the engine thread; only the published status is read from other threads.
#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "background_worker.h"
#include "engine_link.h"
#include "engine_options.h"
#include "front_hasher.h"
#include "md5_arbiter.h"
#include "mirror_pool.h"
#include "piece_assembler.h"
#include "platform.h"
#include "progress_map.h"
#include "proxy_rules.h"
#include "published.h"
#include "resume_identity.h"
#include "rate_window.h"
#include "scheduler.h"
#include "seed_source.h"
#include "source_verdicts.h"
#include "swarm_feed_choice.h"
#include "task_report.h"
#include "task_status.h"
#include "token_bucket.h"
#include "transfer.h"

namespace norr::p2sp {

class MagnetFetch;
class SeedFetch;
class SwarmDownload;
class SwarmSession;

// How long after joining a swarm its peers count as not known yet.
constexpr uint64_t kFeedPeersUnknownMs = 3000;
class SystemProxyLookup;
struct SwarmProgress;
struct TorrentFile;

// Runs a function on the engine thread.
using PostToEngine = std::function<void(std::function<void()>)>;

class DownloadTask : public std::enable_shared_from_this<DownloadTask> {
 public:
  DownloadTask(int id, EngineLink link, PathString savePath, CURLM* multi,
               BackgroundWorker* worker, BackgroundWorker* hasher, SwarmSession* swarm,
               PostToEngine post, SystemProxyLookup* systemProxy,
               std::shared_ptr<TokenBucket> budget);
  ~DownloadTask();

  // Reads what an earlier run left, so that a task not started yet reports its progress.
  void Peek();
  void Start(const EngineOptions& options);
  void Stop();
  // releaseUpToMs: held transfers paused then or earlier go on (ReleaseUpTo over the tasks).
  void Tick(uint64_t nowMs, std::optional<uint64_t> releaseUpToMs);
  void OnTransferDone(Transfer* transfer, CURLcode result);
  TaskStatus PublishedStatus() const;
  TaskReport PublishedReport() const;
  // A new rate limit for the running task (bytes per second, 0 unlimited); the engine has
  // set its budget's rate.
  void SetRateLimit(uint64_t bytesPerSecond);
  // When each transfer held by the rate limit was paused.
  void HeldSince(std::vector<uint64_t>* out) const;
  // How soon the engine must come back to release transfers held by the rate limit.
  uint64_t MsUntilRelease() const;
  const PathString& SavePath() const { return m_savePath; }
  bool Active() const { return m_active; }

  // curl callbacks
  size_t OnHeader(Transfer& t, const char* data, size_t size);
  size_t OnBody(Transfer& t, const char* data, size_t size);

 private:
  enum class Phase { Idle, VerifyingExisting, Running, Finalizing };
  // What the first answer called the file; kept in the progress map, decides nothing.
  struct Validators {
    std::string etag;
    std::string lastModified;
  };

  void BeginDownload();
  bool ReserveMapSlots();
  bool OpenFiles();
  void CloseFiles();
  bool LoadProgress();
  void StartOver();
  void AdoptChangedSize();
  std::string AdoptSizeFromEndOfBody(const Transfer& t);
  void LaunchTransfers(uint64_t nowMs);
  Transfer* StartTransfer(int mirror, const ByteRange& span, uint64_t nowMs);
  // The proxy for the mirror is known (the system's may still be looked up).
  bool ProxyReady(int mirror);
  // Sets t's proxy for t.url; false while the system's is still looked up.
  bool ChooseProxy(Transfer& t, uint64_t nowMs);
  // A redirect answered: t asks again at the new URL, or is refused (false).
  bool FollowRedirect(Transfer& t, uint64_t nowMs);
  void ResumeRedirected(uint64_t nowMs);
  void StartSamples(uint64_t nowMs);
  void DistrustHeldBytes(const std::string& why);
  size_t CompareSample(Transfer& t, const char* data, size_t size);
  void OnSampleDone(const Transfer& t);
  bool Decide(Transfer& t);
  bool CapsConnections(const Transfer& t, uint64_t nowMs);
  void CompareValidators(const Transfer& t);
  bool Flush(Transfer& t);
  void FinishTransfer(Transfer* t, CURLcode result);
  void AbortAllTransfers();
  void CheckStalls(uint64_t nowMs);
  // The rate limit (download_task_rate): the engine's one budget for every connection and
  // the swarm.
  bool HoldBack(Transfer& t, size_t bytes);
  void ReleaseHeld(uint64_t nowMs, std::optional<uint64_t> upToMs);
  void ChargeSwarm(uint64_t bytes);
  ProgressMap Snapshot();
  void CheckpointAsync();
  void CheckpointNow();
  void WaitForJobs();
  void Finalize();
  void OnChecked(const FileDigests& digests, bool synced);
  void OnVerified(bool ok);
  bool RefetchFromOthers();
  void CheckExisting();
  void OnExistingChecked(const FileDigests& digests);
  void FinishExisting(uint64_t size, std::optional<FileDigests> digests);
  void Fail(TaskState state, const std::string& why);
  // Notes a failed write of the partial file or its map with the system's reason.
  void OnWriteFailed();
  void FailWriting();
  void Publish(uint64_t nowMs);
  void PublishReport();
  void Log(const std::string& line) const;

  // The front hasher (download_task_front): the file's digests follow the front of its held
  // bytes on the hasher thread, one job at a time, and finish with the check of the tail.
  void PumpFront();
  void PostFrontJob(const PathString& path, uint64_t target, uint64_t fullSize);
  void OnFrontJobDone(FrontHasher::Outcome outcome, uint64_t generation, uint64_t epoch,
                      bool checkJob, const FileDigests& digests, bool synced);
  void ResetFront();
  // Starts the digests over when bytes the hasher may have read are no longer held.
  void KeepFrontWithin();
  // At a start: they survive only what left the held bytes as they were.
  void KeepFrontAcrossStart(bool progressLoaded);

  // The swarm side: joined once the seed's torrent is in hand and provably serves this file;
  // until then, and after the swarm gave up, the mirrors serve the download alone.
  void StartSeed();
  void StartMagnetFetch();
  void OnSeedFetched(const std::vector<char>& body, const std::string& error);
  // A torrent is on its way: from a seed server, or from the peers of a magnet link.
  bool SeedPending() const { return m_seedFetch || m_magnetFetch; }
  void DropSeedFetches();
  void ConsiderTorrent();
  void JoinSwarm(std::unique_ptr<TorrentFile> torrent);
  void OnHeldPiecesChecked(const std::vector<bool>& verified, uint64_t generation);
  void TickSwarm(uint64_t nowMs);
  bool OnlyFedChecksLeft() const;
  void OnSwarmPoll(const SwarmProgress& progress, uint64_t nowMs);
  void JudgeSources(const SwarmProgress& progress);
  void ForgetUnheardPieces(uint64_t nowMs);
  void LeaveSwarm(bool onlyMirrorProven = false);
  void GiveUpForBadPieces(int mirror);
  // A mirror other than `except` that can still judge pieces.
  bool AnyWitness(int except = -1) const;
  // Without the link's MD5, a file the swarm completed waits for the mirrors to vouch for the
  // torrent while one of them can.
  bool MirrorsStillToJudge() const;
  void DoubtTorrent(const std::string& why);
  void TickSeeding(uint64_t nowMs);
  // While the swarm shares the file, the mirrors' bytes go to it in whole pieces, checked
  // before they count (download_task_feed).
  void LaunchFeeds(uint64_t nowMs);
  void FeedSwarm(Transfer& t, uint64_t offset, const char* data, size_t size);
  // sample: the piece lies at a random place (the first of a request).
  // feed: the swarm lacks the piece; otherwise the mirror's bytes only tell on the torrent.
  void FeedPiece(AssembledPiece piece, bool sample, bool feed);
  void OnMirrorPieceChecked(AssembledPiece piece, bool sample, bool passed, std::vector<char> sessionCopy);
  // Tells the verdicts what a mirror's piece said of the torrent.
  bool JudgeMirrorPiece(const AssembledPiece& piece, bool sample, bool passed);
  // A mirror that ignores Range: one stream of the whole file feeds the pieces.
  void LaunchFeedStream(uint64_t nowMs);
  int UntouchedShare(int maxPieces, int connections) const;
  std::optional<PieceSpan> SplitFeed();
  bool FeedStalled(int piece, uint64_t nowMs) const;
  std::optional<PieceSpan> WitnessSpan(int mirror);
  void OnFedPieceChecked(int piece, bool passed);
  void OnFeedEnded(const Transfer& t);
  void DecideMirrorsRest(uint64_t nowMs);

  const int m_id;
  const EngineLink m_link;
  const PathString m_savePath;
  const PathString m_dataPath;  // save path + ".P2P"
  const PathString m_mapPath;   // save path + ".P2P.map"
  CURLM* m_multi;               // not owned
  BackgroundWorker* m_worker;   // not owned
  BackgroundWorker* m_hasher;   // not owned
  SwarmSession* m_swarmSession; // not owned
  PostToEngine m_post;
  SystemProxyLookup* m_systemProxy;  // not owned
  ProxyFailover m_proxyFailover;     // through a list of proxies, to the next that answers

  EngineOptions m_options;
  std::unique_ptr<MirrorPool> m_mirrors;
  Scheduler m_scheduler;
  std::shared_ptr<File> m_data;
  std::shared_ptr<File> m_map;
  std::map<int, std::unique_ptr<Transfer>> m_transfers;
  int m_nextTransferId = 1;
  Phase m_phase = Phase::Idle;
  bool m_active = false;
  TaskState m_state = kStateRunning;
  // Bumped by every start and stop; stale job results are dropped and a running hash gives up.
  std::atomic<uint64_t> m_generation{0};
  bool m_sizeKnown = false;

  std::string m_sourceUrl;
  Validators m_source;
  // Per mirror: the other size it served, if it did.
  std::vector<std::optional<uint64_t>> m_offeredSize;
  bool m_sizeRestarted = false;         // started over for a changed size in this run
  uint64_t m_agreedSize = 0;            // the size the mirrors agreed on over the first one's
  // Per mirror: it answered with the size the task holds (in this run).
  std::vector<bool> m_servedHeldSize;
  uint64_t m_closedAt = UINT64_MAX;
  // Per mirror: what it calls the file in this run; and whether the held bytes were dropped
  // in this run because the mirror they came from calls it otherwise now.
  std::vector<MirrorValidators> m_validators;
  bool m_validatorsRestarted = false;
  bool m_sourceFromEarlierRun = false;  // m_source describes bytes an earlier run fetched
  bool m_restartPending = false;  // decided inside a curl callback, done on the next tick
  // Per mirror: the bytes it wrote in this run, for finding which one spoiled the file.
  std::vector<RangeSet> m_writtenBy;
  Md5Arbiter m_arbiter;     // where the last body without a length ended
  // Spans of the bytes from an earlier run that the mirrors are asked for before anything is
  // added (those not matched yet): nodes name one file differently, and a signed link changes
  // its query, so only the bytes tell a file replaced at the same size.
  std::vector<ByteRange> m_samples;
  int m_sampleTries = 0;  // samples a mirror began to serve and broke off
  uint64_t m_sequence = 0;
  uint64_t m_lastCheckpointMs = 0;
  uint64_t m_receivedAtCheckpoint = 0;
  std::shared_ptr<std::atomic<int>> m_pendingJobs = std::make_shared<std::atomic<int>>(0);
  uint64_t m_epoch = 0;  // bumped by every start over; older transfers no longer count
  bool m_aborting = false;  // transfers ending now are discarded, not judged
  bool m_localError = false;
  std::string m_localErrorReason;  // the system's words for the first failed write

  std::shared_ptr<TokenBucket> m_budget;  // the engine's, shared by its tasks
  int m_held = 0;  // transfers paused by the budget
  uint64_t m_received = 0;
  uint64_t m_httpReceived = 0;  // of m_received, from the mirrors over HTTP
  RateWindow m_speed{2000};      // of m_received
  RateWindow m_httpSpeed{2000};  // of m_httpReceived

  SeedSource m_seed;
  std::unique_ptr<SeedFetch> m_seedFetch;
  std::unique_ptr<MagnetFetch> m_magnetFetch;
  uint64_t m_magnetSinceMs = 0;
  std::unique_ptr<TorrentFile> m_torrentWaiting;  // in hand, the file's size not known yet
  std::unique_ptr<SwarmDownload> m_joining;        // its held pieces being checked
  std::unique_ptr<SwarmDownload> m_swarm;  // joined, or seeding the finished file
  uint64_t m_swarmPolledMs = 0;
  uint64_t m_swarmPayload = 0;             // bytes the swarm brought since joining
  uint64_t m_swarmVerified = 0;            // of them, in pieces that passed
  uint64_t m_swarmQuietSinceMs = 0;        // when it last brought a piece that passed
  uint32_t m_swarmServerSpeed = 0;
  uint32_t m_swarmPeerSpeed = 0;
  std::unique_ptr<PieceAssembler> m_assembler;
  FeedPieceFacts m_feed;
  // Fed pieces (checked already) until the swarm has them: fed again if peers' blocks spoil
  // them in the swarm.
  std::map<int, std::shared_ptr<const std::vector<char>>> m_fedCopies;
  std::map<int, uint64_t> m_fedAtMs;  // piece: when it was fed
  SourceVerdicts m_verdicts;
  std::vector<bool> m_mirrorProven;  // pieces whose bytes from the mirrors passed
  std::set<int> m_heldBack;          // mirrors kept out until others judge their failures
  std::string m_refusedTorrent;      // info-hash of a torrent found not to be this file's
  bool m_awaitingWitness = false;
  std::set<int> m_samplesPassed;  // pieces at random places that a mirror's bytes passed
  uint32_t m_feedRandom = 0;
  int m_feedNext = -1;  // where the mirrors' next span goes on
  // Until then the swarm may not have heard of peers that are there: spans of one piece.
  uint64_t m_feedPeersUnknownUntilMs = 0;
  bool m_mirrorsResting = false;
  int m_restPolls = 0;                                            // in a row the peers could do
  RateWindow m_verifiedRate{5000};  // of m_swarmVerified
  RateWindow m_fedRate{5000};       // of m_fedBytes
  uint64_t m_fedBytes = 0;
  uint64_t m_mirrorSpeed = 0;  // what the mirrors brought while they served

  FrontHasher m_front;
  bool m_frontQueued = false;     // a job of this task is on the hasher
  uint64_t m_frontClaim = 0;      // bytes of the partial file the hasher may have read
  uint64_t m_frontSequence = 0;   // the progress map's sequence when the files were closed
  uint64_t m_checkSize = 0;       // what the checking phase reads
  std::optional<FileDigests> m_digests;  // of the file at the save path, once finished

  std::string m_failure;  // why the task failed last
  Published<TaskStatus> m_status;
  Published<TaskReport> m_report;
};

}  // namespace norr::p2sp
