#pragma once
#include <cstddef>
#include <cstdint>

namespace norr::p2sp {

enum TaskState : uint8_t {
  kStateRunning = 0,        // running or stopped; also while the finished file is checked
  kStateFinished = 1,       // the complete file is at the save path
  kStateSourcesFailed = 5,  // every mirror exhausted or inconsistent
  kStateLocalFailure = 6,   // cannot create or write the file, disk full, hash mismatch
};

// What a running task is doing.
enum TaskPhase : uint8_t {
  kPhaseTransferring = 0,  // or idle
  kPhaseChecking = 1,      // every byte is in: the file is read back, synced and moved into place
};

// Which digests of the finished file the record carries.
enum TaskDigestFlags : uint8_t {
  kDigestSha256 = 1,
  kDigestMd5 = 2,
};

struct TaskStatus {
  uint64_t totalSize = 0;
  uint64_t downloaded = 0;
  uint32_t serverSpeed = 0;  // bytes per second
  uint32_t peerSpeed = 0;
  uint8_t state = kStateRunning;
  bool active = false;       // started and not stopped
  uint64_t received = 0;     // body bytes from the network since the task was created
  uint64_t frontHashed = 0;  // bytes from byte 0 under the file's digests so far (not in the record)
  uint8_t phase = kPhaseTransferring;
  uint64_t checkedBytes = 0;  // while checking: of bytesToCheck, read back so far
  uint64_t bytesToCheck = 0;
  // Once finished: the digests of exactly the bytes at the save path, when every one of them
  // was read back for them.
  uint8_t digestFlags = 0;
  uint8_t sha256[32] = {};
  uint8_t md5[16] = {};
};

// The 596-byte record of the exports' QueryTask. The program reads the fields below; the
// checking fields lie in bytes its older readers never looked at.
constexpr size_t kTaskInfoRecordSize = 596;
namespace record {
constexpr size_t kTotalSize = 8;      // 8 bytes, little-endian
constexpr size_t kDownloaded = 16;    // 8
constexpr size_t kCheckedBytes = 24;  // 8
constexpr size_t kBytesToCheck = 32;  // 8
constexpr size_t kServerSpeed = 60;   // 4
constexpr size_t kPeerSpeed = 64;     // 4
constexpr size_t kPhase = 68;         // 1
constexpr size_t kState = 69;         // 1
constexpr size_t kDigestFlags = 70;   // 1
constexpr size_t kSha256 = 72;        // 32
constexpr size_t kMd5 = 104;          // 16
static_assert(kBytesToCheck + 8 <= kServerSpeed && kPeerSpeed + 4 <= kPhase, "record layout");
static_assert(kDigestFlags < kSha256 && kSha256 + 32 <= kMd5, "record layout");
static_assert(kMd5 + 16 <= kTaskInfoRecordSize, "record layout");
}  // namespace record

// Writes the fields the program reads into a 596-byte record (the others are left as they are).
// Digests go in only with state 1 (finished); the check's progress only in the checking phase.
void FillTaskInfoRecord(const TaskStatus& status, uint8_t* record);

}  // namespace norr::p2sp
