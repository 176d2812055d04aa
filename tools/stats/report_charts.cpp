/*
 * Turns day counts and value counts into chart bars, filling the gaps with zero bars so that the
 * axis stays even; empty input gives no bars.
 */
#include "tools/stats/report_charts.h"

#include <algorithm>
#include <map>

#include "tools/stats/calendar.h"

namespace norr::stats {

std::vector<ChartBar> DayBars(const ValueCounts& perDay, int64_t firstDay, int64_t lastDay,
                              int64_t maxDays) {
  std::vector<ChartBar> bars;
  if (perDay.empty()) return bars;
  firstDay = std::min(firstDay, perDay.front().first);
  lastDay = std::max(lastDay, perDay.back().first);
  // The latest days win: days 100 to 500 with maxDays 90 start at 500 - 90 + 1 = 411.
  if (lastDay - firstDay + 1 > maxDays) firstDay = lastDay - maxDays + 1;
  const std::map<int64_t, int64_t> counts(perDay.begin(), perDay.end());
  for (int64_t day = firstDay; day <= lastDay; ++day) {
    const auto found = counts.find(day);
    bars.push_back({FormatShortDay(day), found != counts.end() ? found->second : 0});
  }
  return bars;
}

std::vector<ChartBar> HistogramBars(const std::vector<Bucket>& buckets, const ValueCounts& values) {
  std::vector<ChartBar> bars;
  if (values.empty()) return bars;
  const std::vector<int64_t> counts = CountIntoBuckets(buckets, values);
  // Both ends are inclusive, and zero buckets between them are kept. The empty check above ensures
  // there is something to count.
  const auto [first, last] = OccupiedRange(counts);
  for (size_t i = first; i <= last; ++i) bars.push_back({buckets[i].label, counts[i]});
  return bars;
}

}  // namespace norr::stats
