#pragma once
// Days and times of the report, in the report's time zone (a fixed offset from UTC).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norr::stats {

const int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of an epoch time, in a zone offsetMs ahead of UTC.
int64_t DayNumber(int64_t timeMs, int64_t offsetMs);

std::string FormatDay(int64_t day);                        // "2026-12-14"
std::string FormatShortDay(int64_t day);                   // "12-14"
std::string FormatTime(int64_t timeMs, int64_t offsetMs);  // "2026-12-14 08:00"

// "+08:00", "-05:30", "+8", "0" to milliseconds; nothing for anything else.
std::optional<int64_t> ParseUtcOffset(std::string_view text);
std::string FormatUtcOffset(int64_t offsetMs);  // "UTC+08:00"

}  // namespace norr::stats
