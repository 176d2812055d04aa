/*
 * Turns epoch milliseconds into calendar days and clock times at a fixed offset, and reads and
 * prints such offsets. Times are shifted by the offset first and then divided with rounding down,
 * so moments before 1970 land on the right day. Day numbers are the common currency: DayNumber
 * makes them and the formatters turn them into dates.
 */
#include "tools/stats/calendar.h"

#include <cstdio>

namespace norr::stats {
namespace {

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Howard Hinnant's days-to-civil, for the proleptic Gregorian calendar.
CivilDate CivilFromDays(int64_t days) {
  // Counts from 1 March of year 0, which puts the leap day at the end of a year. Day 0 becomes
  // 719468: era 4, year 369 of the era, day 306, hence 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February belong to the previous March-based year, so they add one.
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int64_t FloorDiv(int64_t value, int64_t divisor) {
  // Plain division would round -1 ms to day 0; this gives -1. The divisor must be positive.
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

bool ReadNumber(std::string_view text, int64_t* pValue) {
  if (text.empty() || text.size() > 2) return false;
  *pValue = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *pValue = *pValue * 10 + (c - '0');
  }
  return true;
}

}  // namespace

int64_t DayNumber(int64_t timeMs, int64_t offsetMs) {
  return FloorDiv(timeMs + offsetMs, kMsPerDay);
}

std::string FormatDay(int64_t day) {
  const CivilDate date = CivilFromDays(day);
  char text[32];
  std::snprintf(text, sizeof(text), "%04lld-%02d-%02d", static_cast<long long>(date.year),
                date.month, date.day);
  return text;
}

std::string FormatShortDay(int64_t day) { return FormatDay(day).substr(5); }

std::string FormatTime(int64_t timeMs, int64_t offsetMs) {
  const int64_t local = timeMs + offsetMs;
  // One minute before the epoch gives 1439, so 23:59.
  const int64_t minuteOfDay = (local - FloorDiv(local, kMsPerDay) * kMsPerDay) / 60000;
  char text[16];
  std::snprintf(text, sizeof(text), " %02d:%02d", static_cast<int>(minuteOfDay / 60),
                static_cast<int>(minuteOfDay % 60));
  return FormatDay(DayNumber(timeMs, offsetMs)) + text;
}

std::optional<int64_t> ParseUtcOffset(std::string_view text) {
  int sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const size_t colon = text.find(':');
  int64_t hours = 0, minutes = 0;
  if (!ReadNumber(text.substr(0, colon), &hours)) return std::nullopt;
  // Minutes need exactly two digits: "+8" passes, "+8:5" does not.
  if (colon != std::string_view::npos &&
      (!ReadNumber(text.substr(colon + 1), &minutes) || text.size() - colon - 1 != 2)) {
    return std::nullopt;
  }
  if (hours > 14 || minutes > 59) return std::nullopt;
  return sign * (hours * 60 + minutes) * 60000;
}

std::string FormatUtcOffset(int64_t offsetMs) {
  // The sign is printed separately, so the fields come from the magnitude.
  const int64_t minutes = (offsetMs < 0 ? -offsetMs : offsetMs) / 60000;
  char text[16];
  std::snprintf(text, sizeof(text), "UTC%c%02d:%02d", offsetMs < 0 ? '-' : '+',
                static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  return text;
}

}  // namespace norr::stats
