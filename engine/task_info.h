#pragma once
// The 596-byte task-information record the engine's QueryTask fills, and readers for the
// fields the program uses. The layout is the engine's, byte for byte, in both builds.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kTaskInfoSize = 596;

struct TaskInfoRecord {
  uint8_t bytes[kTaskInfoSize];
};
static_assert(sizeof(TaskInfoRecord) == kTaskInfoSize, "engine record layout");

// Task states at offset 69.
enum TaskState : uint8_t {
  kTaskStateRunning = 0,  // or not started yet
  kTaskStateFinished = 1,
  kTaskStateSourceFailed = 5,
  kTaskStateLocalFailed = 6,
};

// What a running task (state 0) is doing, at offset 68.
enum TaskPhase : uint8_t {
  kTaskPhaseTransfer = 0,  // fetching, or not started
  kTaskPhaseChecking = 1,  // every byte is in: the engine checks and moves the file into place
};

namespace task_info {
constexpr size_t kTotalSizeOffset = 8;
constexpr size_t kDownloadedOffset = 16;
constexpr size_t kCheckedOffset = 24;     // bytes of the file checked so far
constexpr size_t kCheckTotalOffset = 32;  // bytes the check reads in all
constexpr size_t kPhaseOffset = 68;
constexpr size_t kDigestFlagsOffset = 70;  // bit 0: the SHA-256 below is the finished file's
constexpr size_t kSha256Offset = 72;       // 32 bytes
constexpr uint8_t kSha256Valid = 1;
constexpr size_t kServerSpeedOffset = 60;
constexpr size_t kPeerSpeedOffset = 64;
constexpr size_t kStateOffset = 69;

inline uint64_t ReadLittleEndian(const TaskInfoRecord& record, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i > 0; --i) value = value << 8 | record.bytes[offset + i - 1];
  return value;
}
}  // namespace task_info

// Total size in bytes; 0 while the engine does not know it yet.
inline uint64_t GetTaskTotalSize(const TaskInfoRecord& record) {
  return task_info::ReadLittleEndian(record, task_info::kTotalSizeOffset, 8);
}
inline uint64_t GetTaskDownloadedSize(const TaskInfoRecord& record) {
  return task_info::ReadLittleEndian(record, task_info::kDownloadedOffset, 8);
}
// The two speed components in bytes per second; the displayed speed is their sum.
inline uint32_t GetTaskServerSpeed(const TaskInfoRecord& record) {
  return static_cast<uint32_t>(task_info::ReadLittleEndian(record, task_info::kServerSpeedOffset, 4));
}
inline uint32_t GetTaskPeerSpeed(const TaskInfoRecord& record) {
  return static_cast<uint32_t>(task_info::ReadLittleEndian(record, task_info::kPeerSpeedOffset, 4));
}
inline uint8_t GetTaskState(const TaskInfoRecord& record) {
  return record.bytes[task_info::kStateOffset];
}

inline uint8_t GetTaskPhase(const TaskInfoRecord& record) {
  return record.bytes[task_info::kPhaseOffset];
}
inline uint64_t GetTaskCheckedBytes(const TaskInfoRecord& record) {
  return task_info::ReadLittleEndian(record, task_info::kCheckedOffset, 8);
}
inline uint64_t GetTaskCheckTotal(const TaskInfoRecord& record) {
  return task_info::ReadLittleEndian(record, task_info::kCheckTotalOffset, 8);
}
// The finished file's SHA-256 as the engine computed it while the bytes landed, lowercase
// hexadecimal; empty when the record carries none (not finished, or not every byte seen).
inline std::string GetTaskSha256Hex(const TaskInfoRecord& record) {
  if (GetTaskState(record) != kTaskStateFinished ||
      (record.bytes[task_info::kDigestFlagsOffset] & task_info::kSha256Valid) == 0)
    return std::string();
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < 32; ++i) {
    const uint8_t byte = record.bytes[task_info::kSha256Offset + i];
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}
