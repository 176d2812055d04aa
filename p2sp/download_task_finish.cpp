// Progress made durable, and the finished file verified and moved into place.
#include "download_task.h"

#include <chrono>
#include <thread>

#include "digest/file_md5.h"
#include "log.h"
#include "swarm_download.h"

namespace norr::p2sp {

// ---- progress map ---------------------------------------------------------------------

ProgressMap DownloadTask::Snapshot() {
  ProgressMap map;
  map.sequence = ++m_sequence;
  // Zero stands for a size not known yet; the done ranges are then left out below, so such a map
  // claims no bytes.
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
  // Returning before the time and byte marks are updated leaves this checkpoint still due.
  if (m_pendingJobs->load() > 0) return;  // the disk is behind; claim it next time
  m_lastCheckpointMs = NowMs();
  m_receivedAtCheckpoint = m_received;
  // Buffered bytes have to reach the file before the snapshot, or the map would miss them.
  for (auto& [id, t] : m_transfers) Flush(*t);
  ProgressMap map = Snapshot();
  // The job owns its file handles, the counter and a copy of the map, so it never touches the
  // task's own state from the worker thread.
  std::shared_ptr<File> data = m_data, mapFile = m_map;
  auto pending = m_pendingJobs;
  ++*pending;
  m_worker->Post([data, mapFile, map, pending] {
    if (data->Sync()) {
      std::vector<uint8_t> slot = EncodeProgressSlot(map);
      if (mapFile->WriteAt(ProgressSlotOffset(map.sequence), slot.data(), slot.size()))
        mapFile->Sync();
    }
    // Counted down last, so that WaitForJobs returns only once the map write is over.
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
    OnWriteFailed();
  }
}

void DownloadTask::WaitForJobs() {
  while (m_pendingJobs->load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- completion -----------------------------------------------------------------------

// Every byte is in. The front hasher has read most of the file already; the check reads the
// rest (and flushes the file) on the hasher while the task reports checking, then the MD5 the
// link gives is compared and the file moved into place.
void DownloadTask::Finalize() {
  m_phase = Phase::Finalizing;
  DropSeedFetches();  // the file is whole: a torrent still on its way is of no use
  uint64_t size = m_scheduler.Size();
  WaitForJobs();
  uint64_t actual = 0;
  if (!m_data->Truncate(size)) {
    Fail(kStateLocalFailure, "cannot complete the partial file (setting its size): " + LastSystemError());
    return;
  }
  if (!m_data->Size(&actual) || actual != size) {
    Fail(kStateLocalFailure, "cannot complete the partial file (its size is " +
                                 std::to_string(actual) + ", not " + std::to_string(size) + ")");
    return;
  }
  if (m_link.expectedSize && size != m_link.expectedSize) {
    Fail(kStateSourcesFailed, "size differs from the link's");
    return;
  }
  m_checkSize = size;
  Log("checking the file from byte " + std::to_string(m_front.Hashed()));
  Publish(NowMs());
  PumpFront();
}

void DownloadTask::OnChecked(const FileDigests& digests, bool synced) {
  if (!synced) {
    Fail(kStateLocalFailure, "cannot flush the finished file to disk");
    return;
  }
  m_digests = digests;
  OnVerified(m_link.md5Hex.empty() ||
             norr::HexDigest(digests.md5, sizeof digests.md5) == m_link.md5Hex);
}

// The file fails the link's MD5: the bytes of one suspect source are fetched again from the
// others, until the MD5 passes and names it, or no suspect is left.
bool DownloadTask::RefetchFromOthers() {
  if (m_swarm || m_link.md5Hex.empty() || !m_mirrors) return false;
  if (m_arbiter.Suspect() >= 0) m_mirrors->Restore(m_arbiter.Suspect());
  RangeSet earlier = m_scheduler.Done();
  std::vector<uint64_t> written(m_writtenBy.size());
  std::vector<bool> usable(m_writtenBy.size());
  for (size_t m = 0; m < m_writtenBy.size(); ++m) {
    written[m] = m_writtenBy[m].TotalBytes();
    usable[m] = m_mirrors->Usable(static_cast<int>(m));
    for (const ByteRange& r : m_writtenBy[m].Ranges()) earlier.Remove(r.begin, r.end);
  }
  const int suspect = m_arbiter.OnFailed(written, earlier.TotalBytes(), usable);
  if (suspect == Md5Arbiter::kNone) return false;
  const RangeSet drop = suspect == Md5Arbiter::kEarlierRun ? earlier : m_writtenBy[suspect];
  Log("the file does not match the link's MD5: fetching the " + std::to_string(drop.TotalBytes()) +
      " bytes " +
      (suspect == Md5Arbiter::kEarlierRun ? std::string("of an earlier run")
                                          : "from " + m_mirrors->Url(suspect)) +
      " again from the other sources");
  for (const ByteRange& r : drop.Ranges()) m_scheduler.Done().Remove(r.begin, r.end);
  if (suspect >= 0) {
    m_writtenBy[suspect].Clear();
    m_mirrors->Suspend(suspect);
  }
  ResetFront();
  CheckpointNow();
  m_phase = Phase::Running;
  Publish(NowMs());
  return true;
}

void DownloadTask::OnVerified(bool ok) {
  if (!ok && RefetchFromOthers()) {
    m_digests.reset();
    return;
  }
  if (ok) {
    const int bad = m_arbiter.OnPassed();
    if (bad >= 0) {
      Log("source " + m_mirrors->Url(bad) + " served bytes that fail the link's MD5: given up");
      m_mirrors->OnFatal(bad);
      m_mirrors->OnError(bad, "served bytes that fail the link's MD5");
      PublishReport();
    }
  }
  if (!ok) {
    // Bad bytes must not be trusted by the next run either.
    m_digests.reset();
    m_scheduler.Done().Clear();
    ResetFront();
    m_data->Truncate(0);
    CheckpointNow();
    m_phase = Phase::Running;
    Fail(kStateLocalFailure, "MD5 of the downloaded file does not match the link");
    return;
  }
  m_data.reset();
  m_map.reset();
  if (!ReplaceFilePath(m_dataPath, m_savePath)) {
    m_digests.reset();
    Fail(kStateLocalFailure, "cannot move the finished file to the save path: " + LastSystemError());
    return;
  }
  RemoveFilePath(m_mapPath);
  Log("finished");
  // The torrent stays with its peers: they go on getting pieces from the finished file.
  if (m_swarm && m_swarm->Seed(m_savePath))
    Log("seeding the finished file");
  else
    m_swarm.reset();
  m_state = kStateFinished;
  m_active = false;
  m_phase = Phase::Idle;
  Publish(NowMs());
}

}  // namespace norr::p2sp
