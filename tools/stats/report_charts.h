#pragma once
// The report's figures as chart bars.
#include <cstdint>
#include <vector>

#include "tools/stats/histogram.h"
#include "tools/stats/report_model.h"
#include "tools/stats/svg_chart.h"

namespace norr::stats {

// One bar per day from firstDay to lastDay (widened to the days counted; perDay ascending),
// days without requests included, at most the last maxDays of them; none without counts.
std::vector<ChartBar> DayBars(const ValueCounts& perDay, int64_t firstDay, int64_t lastDay,
                              int64_t maxDays);

// The buckets from the first to the last one with a count.
std::vector<ChartBar> HistogramBars(const std::vector<Bucket>& buckets, const ValueCounts& values);

}  // namespace norr::stats
