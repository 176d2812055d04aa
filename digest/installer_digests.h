// Every digest the installer checks need, from one read of the file: the MD5 of the window
// the published "GameMd5" covers and the whole file's SHA-256.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace norr {

struct DigestRequest {
  bool bMd5 = false;     // the MD5 over GetMd5Range
  bool bSha256 = false;  // the whole file's SHA-256
};

// Shared with the thread that reads: how far it got, and a request to stop.
struct ReadProgress {
  std::atomic<uint64_t> nDone{0};
  std::atomic<uint64_t> nTotal{0};
  std::atomic<bool> bCancel{false};
};

enum class DigestOutcome { kDone, kUnreadable, kCancelled };

struct InstallerDigests {
  DigestOutcome outcome = DigestOutcome::kUnreadable;
  uint64_t nSize = 0;
  std::string md5Hex;     // lowercase; empty unless asked and read
  std::string sha256Hex;  // lowercase; empty unless asked and read
};

// Which bytes a request reads of a file of this size: the whole file for a SHA-256, else
// only the MD5's window; the MD5 is fed from the same pass.
struct ReadPlan {
  uint64_t nOffset = 0;
  uint64_t nLength = 0;
};
ReadPlan PlanDigestRead(const DigestRequest& request, uint64_t nFileSize);

#ifdef _WIN32
// The file is read through `hFile` (an open handle; its position is moved). A short read or
// a size that changed meanwhile makes it unreadable: no digest stands for a file it did not
// see whole.
InstallerDigests ComputeInstallerDigests(void* hFile, const DigestRequest& request,
                                         ReadProgress* pProgress);
#endif

}  // namespace norr
