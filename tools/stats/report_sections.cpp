/*
 * Builds the HTML fragments and short texts that surround the figures on report pages. Chart packs
 * its arguments into a BarChart and has it rendered as SVG, and PixelSection joins the total,
 * LastDaysNote and such a chart into one finished section. Nothing is kept between calls.
 */
#include "tools/stats/report_sections.h"

#include "tools/stats/calendar.h"
#include "tools/stats/html_parts.h"
#include "tools/stats/report_charts.h"

namespace norr::stats {

// Declared extern in the header, so these have external linkage.
const int64_t kChartDays = 92;
const char kBlue[] = "#3b78c4";
const char kGreen[] = "#2f9e6e";
const char kOrange[] = "#e08a2c";
const char kRed[] = "#cf4b4b";
const char kPurple[] = "#7b5cc4";
const char kGrey[] = "#9aa7b6";

std::string Chart(const std::string& title, std::vector<ChartBar> bars, const std::string& color,
                  int width, int height) {
  BarChart chart;
  chart.title = title;
  chart.bars = std::move(bars);
  chart.color = color;
  chart.width = width;
  chart.height = height;
  return RenderBarChartSvg(chart);
}

std::string Subtitle(const SiteData& site, int64_t generatedMs, const std::string& back) {
  // Link returns markup, so it goes in as it is, while the time texts pass through Escaped. An
  // empty back drops the separator too.
  std::string text = back.empty() ? std::string() : Link(back, "← 全部游戏 / all games") + " · ";
  return text + "生成于 / generated " + Escaped(FormatTime(generatedMs, site.offsetMs)) + " (" +
         Escaped(FormatUtcOffset(site.offsetMs)) + ")";
}

std::string PathsText(const std::vector<std::string>& sitePaths) {
  std::string text;
  for (const std::string& path : sitePaths)
    text += (text.empty() ? "" : ", ") + (path == kOtherLabel ? path : "/stats/" + path);
  return text;
}

std::string TimeSpan(const EventTotals& totals, int64_t offsetMs) {
  if (totals.requests == 0) return "-";
  return FormatTime(totals.firstMs, offsetMs) + " – " + FormatTime(totals.lastMs, offsetMs);
}

std::string LastDaysNote(const SiteData& site) {
  // Both end days count, hence the + 1: days 0 to 91 are 92 days and give no note, days 0 to 92
  // give one.
  if (site.lastDay - site.firstDay + 1 <= kChartDays) return std::string();
  return " · 图为最近 " + std::to_string(kChartDays) + " 天 / the chart shows the last " +
         std::to_string(kChartDays) + " days";
}

std::string PixelSection(const SiteData& site) {
  return Section(
      "拒装游戏大厅像素 / Game hall declined (pixel), per day",
      "整站 / site-wide: " + Count(site.pixels) + " requests of /static/a/161.3002.gif" +
          LastDaysNote(site),
      Chart("pixel per day", DayBars(site.pixelsPerDay, site.firstDay, site.lastDay, kChartDays),
            kGrey, 760, 180));
}

}  // namespace norr::stats
