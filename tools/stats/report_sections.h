#pragma once
// Parts both kinds of report page use: charts in the report's colours, the heading line, the
// site-wide pixel chart.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/stats/report_model.h"
#include "tools/stats/svg_chart.h"

namespace norr::stats {

extern const int64_t kChartDays;  // the day charts show at most the last ones
extern const char kBlue[];
extern const char kGreen[];
extern const char kOrange[];
extern const char kRed[];
extern const char kPurple[];
extern const char kGrey[];

std::string Chart(const std::string& title, std::vector<ChartBar> bars, const std::string& color,
                  int width = 760, int height = 230);

// When the report was made, in its zone, and a link back to the index unless back is empty.
std::string Subtitle(const SiteData& site, int64_t generatedMs, const std::string& back);

// "/stats/a, /stats/b"
std::string PathsText(const std::vector<std::string>& sitePaths);

// First and last request, or "-".
std::string TimeSpan(const EventTotals& totals, int64_t offsetMs);

// " · the chart shows the last N days" when the report spans more days than a chart shows.
std::string LastDaysNote(const SiteData& site);

std::string PixelSection(const SiteData& site);

}  // namespace norr::stats
