/*
 * Writes a task's status at fixed offsets of a byte record, lowest byte first on any machine:
 * 0x0102 becomes 02 01. Bytes between the fields stay as the caller left them.
 */
#include "task_status.h"

#include <cstring>

namespace norr::p2sp {
namespace {
template <typename T>
void PutLittleEndian(uint8_t* at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

void FillTaskInfoRecord(const TaskStatus& status, uint8_t* record) {
  PutLittleEndian<uint64_t>(record + 8, status.totalSize);
  PutLittleEndian<uint64_t>(record + 16, status.downloaded);
  PutLittleEndian<uint32_t>(record + 60, status.serverSpeed);
  PutLittleEndian<uint32_t>(record + 64, status.peerSpeed);
  record[69] = status.state;
}

}  // namespace norr::p2sp
