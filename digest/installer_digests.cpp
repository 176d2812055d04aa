#include "digest/installer_digests.h"

#include "digest/file_md5.h"

namespace norr {

ReadPlan PlanDigestRead(const DigestRequest& request, uint64_t nFileSize) {
  ReadPlan plan;
  if (request.bSha256) {
    plan.nLength = nFileSize;
  } else if (request.bMd5) {
    const Md5Range range = GetMd5Range(nFileSize);
    plan.nOffset = range.nOffset;
    plan.nLength = range.nLength;
  }
  return plan;
}

}  // namespace norr
