#pragma once
// The program prints dlsize as the low 32 bits of the KiB and dltime in minutes; anything
// beyond that is no download it reported and is kept out of the charts.
#include <cstdint>
#include <optional>

namespace norr::stats {

inline constexpr int64_t kMostKib = 0xFFFFFFFFll;          // 4 TiB less 1 KiB
inline constexpr int64_t kMostMinutes = 366ll * 24 * 60;  // a year of downloading

bool IsPlausibleDownload(const std::optional<int64_t>& sizeKib, const std::optional<int64_t>& minutes);

}  // namespace norr::stats
