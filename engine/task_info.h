#pragma once
// The 596-byte task-information record the engine's QueryTask fills, and readers for the
// fields the program uses. The layout is the engine's, byte for byte, in both builds.
#include <cstddef>
#include <cstdint>

constexpr size_t kTaskInfoSize = 596;

struct TaskInfoRecord {
  uint8_t bytes[kTaskInfoSize];
};
static_assert(sizeof(TaskInfoRecord) == kTaskInfoSize, "engine record layout");

// Task states at offset 69.
enum TaskState : uint8_t {
  kTaskStateRunning = 0,  // or not started yet, or checking the finished file (phase below)
  kTaskStateFinished = 1,
  kTaskStateSourceFailed = 5,
  kTaskStateLocalFailed = 6,
};

// What a running task does, at offset 68.
enum TaskPhase : uint8_t {
  kTaskPhaseTransferring = 0,  // or idle
  kTaskPhaseChecking = 1,      // every byte is in; the file is read back and moved into place
};

// Digest flags at offset 70: which digests of the finished file the record carries.
constexpr uint8_t kTaskDigestSha256 = 1;
constexpr uint8_t kTaskDigestMd5 = 2;
constexpr size_t kTaskSha256Size = 32;
constexpr size_t kTaskMd5Size = 16;

namespace task_info {
constexpr size_t kTotalSizeOffset = 8;
constexpr size_t kDownloadedOffset = 16;
constexpr size_t kCheckedOffset = 24;  // 8 bytes, while checking
constexpr size_t kToCheckOffset = 32;  // 8 bytes, while checking
constexpr size_t kServerSpeedOffset = 60;
constexpr size_t kPeerSpeedOffset = 64;
constexpr size_t kPhaseOffset = 68;
constexpr size_t kStateOffset = 69;
constexpr size_t kDigestFlagsOffset = 70;
constexpr size_t kSha256Offset = 72;
constexpr size_t kMd5Offset = 104;
static_assert(kToCheckOffset + 8 <= kServerSpeedOffset, "engine record layout");
static_assert(kPhaseOffset == kPeerSpeedOffset + 4 && kStateOffset == kPhaseOffset + 1,
              "engine record layout");
static_assert(kDigestFlagsOffset == kStateOffset + 1 && kSha256Offset > kDigestFlagsOffset,
              "engine record layout");
static_assert(kSha256Offset + kTaskSha256Size <= kMd5Offset &&
                  kMd5Offset + kTaskMd5Size <= kTaskInfoSize,
              "engine record layout");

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

// The finishing check: a task in phase 1 keeps state 0 while it reads the file back; its
// progress is checked of to-check bytes (both 0 outside the check).
inline uint8_t GetTaskPhase(const TaskInfoRecord& record) {
  return record.bytes[task_info::kPhaseOffset];
}
inline uint64_t GetTaskCheckedBytes(const TaskInfoRecord& record) {
  return task_info::ReadLittleEndian(record, task_info::kCheckedOffset, 8);
}
inline uint64_t GetTaskBytesToCheck(const TaskInfoRecord& record) {
  return task_info::ReadLittleEndian(record, task_info::kToCheckOffset, 8);
}
// Set only in state 1, and only when the digests cover exactly the file at the save path.
inline uint8_t GetTaskDigestFlags(const TaskInfoRecord& record) {
  return record.bytes[task_info::kDigestFlagsOffset];
}
// The finished file's SHA-256 and MD5; false (and nothing copied) when the record has none.
inline bool GetTaskSha256(const TaskInfoRecord& record, uint8_t digest[kTaskSha256Size]) {
  if (GetTaskState(record) != kTaskStateFinished || !(GetTaskDigestFlags(record) & kTaskDigestSha256))
    return false;
  for (size_t i = 0; i < kTaskSha256Size; ++i) digest[i] = record.bytes[task_info::kSha256Offset + i];
  return true;
}
inline bool GetTaskMd5(const TaskInfoRecord& record, uint8_t digest[kTaskMd5Size]) {
  if (GetTaskState(record) != kTaskStateFinished || !(GetTaskDigestFlags(record) & kTaskDigestMd5))
    return false;
  for (size_t i = 0; i < kTaskMd5Size; ++i) digest[i] = record.bytes[task_info::kMd5Offset + i];
  return true;
}
