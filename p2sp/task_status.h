#pragma once
#include <cstddef>
#include <cstdint>

namespace norr::p2sp {

enum TaskState : uint8_t {
  kStateRunning = 0,        // running or stopped
  kStateFinished = 1,       // the complete file is at the save path
  kStateSourcesFailed = 5,  // every mirror exhausted or inconsistent
  kStateLocalFailure = 6,   // cannot create or write the file, disk full, hash mismatch
};

struct TaskStatus {
  uint64_t totalSize = 0;
  uint64_t downloaded = 0;
  uint32_t serverSpeed = 0;  // bytes per second
  uint32_t peerSpeed = 0;
  uint8_t state = kStateRunning;
  bool active = false;       // started and not stopped
  uint64_t received = 0;     // body bytes from the network since the task was created
};

constexpr size_t kTaskInfoRecordSize = 596;

// Writes the fields the program reads into a caller-zeroed 596-byte record.
void FillTaskInfoRecord(const TaskStatus& status, uint8_t* record);

}  // namespace norr::p2sp
