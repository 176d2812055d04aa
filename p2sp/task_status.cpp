#include "task_status.h"

#include <cstring>

namespace norr::p2sp {
namespace {
template <typename T>
void PutLittleEndian(uint8_t* at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

void FillTaskInfoRecord(const TaskStatus& status, uint8_t* out) {
  PutLittleEndian<uint64_t>(out + record::kTotalSize, status.totalSize);
  PutLittleEndian<uint64_t>(out + record::kDownloaded, status.downloaded);
  PutLittleEndian<uint32_t>(out + record::kServerSpeed, status.serverSpeed);
  PutLittleEndian<uint32_t>(out + record::kPeerSpeed, status.peerSpeed);
  out[record::kState] = status.state;
  // Every field of its own is written, zeros included: a caller may reuse the record.
  const bool checking = status.phase == kPhaseChecking && status.state == kStateRunning;
  out[record::kPhase] = checking ? kPhaseChecking : kPhaseTransferring;
  PutLittleEndian<uint64_t>(out + record::kCheckedBytes, checking ? status.checkedBytes : 0);
  PutLittleEndian<uint64_t>(out + record::kBytesToCheck, checking ? status.bytesToCheck : 0);
  const uint8_t flags = status.state == kStateFinished
                            ? static_cast<uint8_t>(status.digestFlags & (kDigestSha256 | kDigestMd5))
                            : 0;
  out[record::kDigestFlags] = flags;
  std::memset(out + record::kSha256, 0, sizeof status.sha256);
  std::memset(out + record::kMd5, 0, sizeof status.md5);
  if (flags & kDigestSha256) std::memcpy(out + record::kSha256, status.sha256, sizeof status.sha256);
  if (flags & kDigestMd5) std::memcpy(out + record::kMd5, status.md5, sizeof status.md5);
}

}  // namespace norr::p2sp
