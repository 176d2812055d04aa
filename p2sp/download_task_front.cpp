// The front hasher of a download: the whole-file MD5 and SHA-256 advance over the held bytes
// from byte 0 while the rest downloads, so the finishing check reads only the tail.
#include "download_task.h"

#include <algorithm>

#include "front_rules.h"
#include "log.h"

namespace norr::p2sp {

void DownloadTask::PumpFront() {
  if (m_frontQueued || !m_active) return;
  const uint64_t hashed = m_front.Hashed();
  switch (m_phase) {
    case Phase::Running: {
      // Not while the held bytes may still turn out to be another file's or the torrent's
      // check may drop some; a paced check reads the whole file at the end.
      if (!m_sizeKnown || !m_samples.empty() || m_joining || m_options.finishCheckPace) return;
      const uint64_t size = m_scheduler.Size();
      const uint64_t target = FrontJobTarget(FrontOf(m_scheduler.Done(), size), hashed, size);
      if (target) PostFrontJob(m_dataPath, target, size);
      return;
    }
    case Phase::Finalizing:
      PostFrontJob(m_dataPath, FinishJobTarget(hashed, m_checkSize), m_checkSize);
      return;
    case Phase::VerifyingExisting:
      PostFrontJob(m_savePath, FinishJobTarget(hashed, m_checkSize), m_checkSize);
      return;
    case Phase::Idle:
      return;
  }
}

// A job that reaches the end of a file being checked also brings its digests, and for the
// partial file its flush to disk.
void DownloadTask::PostFrontJob(const PathString& path, uint64_t target, uint64_t fullSize) {
  m_frontQueued = true;
  if (path == m_dataPath) m_frontClaim = std::max(m_frontClaim, target);
  const bool checking = m_phase != Phase::Running;
  const bool wholeFile = checking && target == fullSize;
  const uint64_t pace = checking ? m_options.finishCheckPace : 0;
  std::shared_ptr<File> flush = wholeFile && path == m_dataPath ? m_data : nullptr;
  const uint64_t generation = m_generation;
  const uint64_t epoch = m_front.Epoch();
  auto self = shared_from_this();
  m_hasher->Post([self, path, target, wholeFile, pace, flush, generation, epoch] {
    const auto current = [&self, generation] { return self->m_generation == generation; };
    const FrontHasher::Outcome outcome = self->m_front.Advance(path, epoch, target, current, pace);
    FileDigests digests;
    bool synced = false;
    if (outcome == FrontHasher::Outcome::Reached && wholeFile) {
      digests = self->m_front.Digests();
      synced = !flush || flush->Sync();
    }
    self->m_post([self, outcome, generation, epoch, wholeFile, digests, synced] {
      self->OnFrontJobDone(outcome, generation, epoch, wholeFile, digests, synced);
    });
  });
}

void DownloadTask::OnFrontJobDone(FrontHasher::Outcome outcome, uint64_t generation,
                                  uint64_t epoch, bool checkJob, const FileDigests& digests,
                                  bool synced) {
  m_frontQueued = false;
  const bool current = m_active && generation == m_generation && epoch == m_front.Epoch();
  if (!current || outcome == FrontHasher::Outcome::Stale) {
    PumpFront();  // a job of an earlier start or of replaced bytes: the next one goes on
    return;
  }
  if (outcome == FrontHasher::Outcome::ReadError) {
    if (m_phase == Phase::VerifyingExisting) {
      ResetFront();  // unreadable: downloaded again
      BeginDownload();
    } else {
      Fail(kStateLocalFailure, "cannot read back the partial file");
    }
    return;
  }
  const bool checking = m_phase == Phase::Finalizing || m_phase == Phase::VerifyingExisting;
  if (JudgeFrontJobEnd(checking, checkJob, m_front.Hashed(), m_checkSize) == FrontJobEnd::Continue) {
    PumpFront();
  } else if (m_phase == Phase::Finalizing) {
    OnChecked(digests, synced);
  } else {
    OnExistingChecked(digests);
  }
}

void DownloadTask::ResetFront() {
  m_front.Reset();
  m_frontClaim = 0;
}

void DownloadTask::KeepFrontWithin() {
  if (FrontStillHeld(m_scheduler.Done(), m_frontClaim)) return;
  Log("held bytes below " + std::to_string(m_frontClaim) +
      " are fetched again: the file's digests start over");
  ResetFront();
}

// Held bytes are as they were only when the map is the one this task wrote last (no other
// task on the file wrote since) and still claims every byte the hasher may have read.
void DownloadTask::KeepFrontAcrossStart(bool progressLoaded) {
  if (progressLoaded && m_sequence == m_frontSequence &&
      FrontStillHeld(m_scheduler.Done(), m_frontClaim))
    return;
  ResetFront();
}

}  // namespace norr::p2sp
