#include "download/installer_check.h"

#include <windows.h>

#include "framework/win_handles.h"

namespace {

norr::DigestRequest DigestsNeeded(const InstallerCheckJob& job) {
  norr::DigestRequest request;
  request.bMd5 = !job.gameMd5.empty();
  request.bSha256 = !job.gameSha256.empty() && job.knownSha256.empty();
  return request;
}

}  // namespace

InstallerCheckOutcome RunInstallerCheck(const InstallerCheckJob& job, norr::ReadProgress* pProgress) {
  InstallerCheckOutcome outcome;
  if (job.hGate) WaitForSingleObject(job.hGate, INFINITE);
  // Held first, so that the digests describe the file that will be started.
  if (job.bTrust) outcome.pHold.reset(new CStartCheck(job.path));
  if (!job.bJudge) {
    outcome.verdict = InstallerVerdict::kGood;
    return outcome;
  }
  CScopedFile file(CreateFileW(job.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid()) {
    // A file that is not there (or not a file) is wrong; one that cannot be opened is not.
    const DWORD attributes = GetFileAttributesW(job.path.c_str());
    const bool bMissing =
        attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    outcome.verdict = bMissing ? InstallerVerdict::kWrong : InstallerVerdict::kUnreadable;
    return outcome;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return outcome;
  outcome.nSize = static_cast<uint64_t>(size.QuadPart);
  norr::InstallerDigests digests;
  // A file of another size fails without a read.
  if (outcome.nSize != 0 && outcome.nSize == job.nExpectedSize) {
    digests = norr::ComputeInstallerDigests(file.Get(), DigestsNeeded(job), pProgress);
    if (digests.outcome == norr::DigestOutcome::kCancelled) {
      outcome.bCancelled = true;
      return outcome;
    }
  }
  outcome.md5Hex = digests.md5Hex;
  outcome.sha256Hex = job.knownSha256.empty() ? digests.sha256Hex : job.knownSha256;
  outcome.verdict = JudgeInstaller(
      outcome.nSize, job.nExpectedSize, job.gameMd5, [&] { return outcome.md5Hex; },
      job.gameSha256, [&] { return outcome.sha256Hex; });
  return outcome;
}
