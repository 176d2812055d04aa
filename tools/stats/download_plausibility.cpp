/*
 * Accepts a download when each figure that is present lies between zero and its limit, inclusive;
 * missing figures pass.
 */
#include "tools/stats/download_plausibility.h"

namespace norr::stats {

bool IsPlausibleDownload(const std::optional<int64_t>& sizeKib, const std::optional<int64_t>& minutes) {
  const bool sizeOk = !sizeKib || (*sizeKib >= 0 && *sizeKib <= kMostKib);
  const bool minutesOk = !minutes || (*minutes >= 0 && *minutes <= kMostMinutes);
  return sizeOk && minutesOk;
}

}  // namespace norr::stats
