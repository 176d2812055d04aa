#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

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
};

// The status other threads read. Every change and every read holds the lock, so a reader
// never sees a 64-bit count half written (a 32-bit machine stores it in two halves) or
// fields of two different moments.
class StatusBoard {
 public:
  template <typename Change>
  void Update(Change change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_status);
  }
  TaskStatus Read() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
  }

 private:
  mutable std::mutex m_mutex;
  TaskStatus m_status;
};

constexpr size_t kTaskInfoRecordSize = 596;

// Writes the fields the program reads into a caller-zeroed 596-byte record.
void FillTaskInfoRecord(const TaskStatus& status, uint8_t* record);

}  // namespace norr::p2sp
