// Progress made durable, and the finished file verified and moved into place.
#include "download_task.h"

#include <chrono>
#include <thread>

#include "file_hash.h"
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

// Runs on the calling thread and, unlike the queued checkpoint, leaves transfer buffers alone and
// records a failure in m_localError.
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
  // A checkpoint still queued would otherwise sync and write the map while the file is being cut
  // to size.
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
  // Every start and stop bumps m_generation, so a hash begun under this value can give up early
  // and its late result is ignored.
  uint64_t generation = m_generation;
  if (m_link.md5Hex.empty()) {
    OnVerified(true, generation);
    return;
  }
  // Holding self keeps the task alive while the hash runs; the verdict is posted back because
  // OnVerified changes engine thread state.
  auto self = shared_from_this();
  m_hasher->Post([self, generation] {
    bool ok = Md5OfFile(self->m_dataPath, self->m_generation, generation) == self->m_link.md5Hex;
    self->m_post([self, ok, generation] { self->OnVerified(ok, generation); });
  });
}

void DownloadTask::OnVerified(bool ok, uint64_t generation) {
  if (generation != m_generation || !m_active) return;
  if (!ok) {
    // Bad bytes must not be trusted by the next run either.
    m_scheduler.Done().Clear();
    m_data->Truncate(0);
    // Comes after the ranges are cleared, so the map written here claims nothing.
    CheckpointNow();
    m_phase = Phase::Running;
    Fail(kStateLocalFailure, "MD5 of the downloaded file does not match the link");
    return;
  }
  // Both handles are let go first, as some platforms refuse to move or delete an open file.
  m_data.reset();
  m_map.reset();
  if (!ReplaceFilePath(m_dataPath, m_savePath)) {
    Fail(kStateLocalFailure, "cannot move the finished file to the save path");
    return;
  }
  // Only removed after the move succeeded: a failed move leaves the data and its map together.
  RemoveFilePath(m_mapPath);
  Log("finished");
  if (m_swarm && m_swarm->Seed(m_options.swarm, m_savePath)) Log("seeding the finished file");
  m_state = kStateFinished;
  m_active = false;
  m_phase = Phase::Idle;
  Publish(NowMs());
}

}  // namespace norr::p2sp
