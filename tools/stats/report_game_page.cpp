/*
 * Renders one game page as HTML from figures that are already summed. RenderGamePage calls the
 * section builders in the order the page shows them and joins the strings they return; no state is
 * kept between calls. The list of games serves two purposes: it gives the page's links to its own
 * versions, and it finds the pages of the statistics paths where requests without a GUID were
 * counted. Those links are built once and handed to the two sections that may be empty for that
 * reason.
 */
#include <algorithm>

#include "tools/stats/histogram.h"
#include "tools/stats/html_parts.h"
#include "tools/stats/report_charts.h"
#include "tools/stats/report_html.h"
#include "tools/stats/report_labels.h"
#include "tools/stats/report_sections.h"

namespace norr::stats {
namespace {

// The pointer refers into games and is valid only as long as that list is left unchanged.
const GameSummary* FindGame(const std::vector<GameSummary>& games, const std::string& name) {
  for (const GameSummary& game : games) {
    if (game.game == name) return &game;
  }
  return nullptr;
}

// setupbox and uuiderror name no GUID: on a statistics path shared by several games they count
// under the path, and a GUID's page links the path's page.
std::string CountedElsewhere(const PageData& page, const std::vector<GameSummary>& games) {
  std::string links;
  for (const std::string& path : page.sitePaths) {
    // (the paths not shown are no game's name)
    const GameSummary* other = path == page.game || path == kOtherLabel ? nullptr : FindGame(games, path);
    if (other == nullptr) continue;
    bool hasVersion = false;
    for (const VersionSummary& version : other->versions)
      hasVersion |= version.version == page.version;
    // Links the same version of the path's page if it has one. From version 1.2 of a GUID, a path
    // seen with 1.2 is linked at 1.2, and a path seen only with 1.1 at its page for all versions.
    const bool all = page.allVersions || !hasVersion;
    links +=
        (links.empty() ? "" : ", ") + Link(PageFileName(path, page.version, all), "/stats/" + path);
  }
  if (links.empty()) return links;
  return Escaped(
             "setupbox 和 uuiderror 不带 GUID，计在统计地址下 / they name no GUID and count "
             "under their statistics path: ") +
         links;
}

// none is plain text and gets escaped here; elsewhere is already HTML from CountedElsewhere, and
// escaping it would show its tags as text.
std::string NoneNote(const std::string& none, const std::string& elsewhere) {
  return "<p class=\"note\">" + Escaped(none) + (elsewhere.empty() ? "" : " · " + elsewhere) +
         "</p>";
}

std::string PageTitle(const PageData& page) {
  return GameLabel(page.game) + " · " +
         (page.allVersions
              ? std::string("全部版本 / all versions")
              : "下载器 / downloader " + (page.version.empty() ? "(none)" : page.version));
}

std::vector<Figure> PageFigures(const PageData& page) {
  const EventTotals& t = page.totals;
  // MedianValue gives 0 for no values as well, so the figure below tests for an empty list and
  // shows "-" to tell that from a real median of 0 minutes.
  const int64_t median = MedianValue(page.minutes);
  // The done share is taken of fresh starts, because started counts resumes too. A download begun
  // at 0%, resumed twice and finished has three starts but one fresh one, so it counts as fully
  // done and not as a third.
  return {{"下载完成 / finished", Count(t.finished), ""},
          {"开始下载 / started", Count(t.started),
           "从 0% / from 0%: " + Count(t.freshStarts) + " · 完成 / done " +
               Percent(t.finished, t.freshStarts)},
          {"下载时间中位数 / median time", page.minutes.empty() ? "-" : Count(median) + " min", ""},
          {"不同机器 / machines", Count(t.machines), "distinct mid (estimated)"},
          {"身份错误 / identity errors", Count(t.identityErrors), ""},
          {"不可信 / implausible", Count(t.implausible), "dlsize/dltime no download has: not charted"}};
}

std::string VersionLinks(const PageData& page, const GameSummary& game) {
  std::string out = "<p class=\"note\">";
  out += page.allVersions ? "<b>全部 / all</b>"
                          : Link(PageFileName(game.game, "", true), "全部 / all");
  for (const VersionSummary& version : game.versions) {
    const std::string label = version.version.empty() ? "(none)" : version.version;
    // The page of all versions has an empty version, so without the first test an entry for
    // requests that named no version would be marked as current there.
    const bool current = !page.allVersions && version.version == page.version;
    out += " · " + (current ? "<b>" + Escaped(label) + "</b>"
                            : Link(PageFileName(game.game, version.version, false), label));
  }
  out += "</p>";
  if (!page.sitePaths.empty()) {
    out += "<p class=\"note\">" + Escaped("统计地址 / reported to: " + PathsText(page.sitePaths)) +
           "</p>";
  }
  return out;
}

// Sorts a copy by count and keeps the five most frequent: {100 KiB, 3 times} and {200 KiB, 7
// times} list 200 KiB first. The page's own list stays ascending by size.
std::string SizesTable(const ValueCounts& sizes) {
  ValueCounts common = sizes;
  std::sort(common.begin(), common.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  if (common.size() > 5) common.resize(5);
  std::vector<TableRow> rows;
  for (const auto& [kib, count] : common)
    rows.push_back({{KibText(kib), Count(kib), Count(count)}});
  return Table({"最常见大小 / most common sizes", "KiB", "次 / times"}, {false, true, true}, rows);
}

// color goes into the style attribute as it is, so pass constants such as kGreen; only text is
// escaped.
std::string Legend(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "<div class=\"legend\">";
  for (const auto& [color, text] : entries) {
    out += "<span><i style=\"background:" + color + "\"></i>" + Escaped(text) + "</span>";
  }
  return out + "</div>";
}

std::string HallSection(const EventTotals& t, const std::string& elsewhere) {
  const int64_t all = t.hallInstalled + t.hallPresent + t.hallOther;
  std::string split = "<div class=\"split\">";
  const auto part = [&](int64_t count, const char* color) {
    // A part without requests gets no element. Counts of 6, 3 and 1 give shares of 60, 30 and 10
    // percent, and Percent's text doubles as the CSS width, so its format matters here.
    if (count == 0 || all == 0) return;
    split += "<div style=\"width:" + Percent(count, all) + ";background:" + color + "\"></div>";
  };
  part(t.hallInstalled, kGreen);
  part(t.hallPresent, kBlue);
  part(t.hallOther, kGrey);
  split += "</div>";
  // Built even when all is 0 and the legend goes unused, so Percent has to accept a total of 0.
  std::vector<std::pair<std::string, std::string>> legend = {
      {kGreen, "安装了游戏大厅 / installer run (from=1): " + Count(t.hallInstalled) + " (" +
                   Percent(t.hallInstalled, all) + ")"},
      {kBlue, "已安装 / already installed (from=0): " + Count(t.hallPresent) + " (" +
                  Percent(t.hallPresent, all) + ")"}};
  if (t.hallOther > 0) legend.push_back({kGrey, "other: " + Count(t.hallOther)});
  return Section("游戏大厅 / Game hall (setupbox)", "",
                 all == 0 ? NoneNote("无数据 / no data", elsewhere) : split + Legend(legend));
}

std::string EventsSection(const PageData& page) {
  const EventTotals& t = page.totals;
  const std::string table =
      Table({"下载事件 / download events", "次 / count"}, {false, true},
            {{{"开始 / started (tg)", Count(t.started)}},
             {{"暂停 / paused", Count(t.paused)}},
             {{"问题 / problems (stall, failure, check failed)", Count(t.problems)}},
             {{"完成 / finished (dlsuccess)", Count(t.finished)}, false, true}});
  // Requests without a percent are in the table above but in neither chart, so the bars can add up
  // to less. HistogramBars trims each chart to its own filled buckets, so the two may cover
  // different ranges.
  const std::vector<Bucket> percents = PercentBuckets();
  return Section("下载事件 / Download events", "进度 / percent done when it happened", table) +
         "<div class=\"pair\">" +
         Section("暂停时进度 / paused at", "",
                 Chart("paused at percent", HistogramBars(percents, page.pausePercents), kOrange,
                       370, 200)) +
         Section("出问题时进度 / problems at", "",
                 Chart("problems at percent", HistogramBars(percents, page.problemPercents), kRed,
                       370, 200)) +
         "</div>";
}

// The table has a row per error tag and OS, the chart a bar per error tag over all systems. Counts
// of 5 and 3 for one tag on two systems and 6 for another tag give rows of 6, 5 and 3, but bars of
// 8 and 6.
std::string IdentityErrorsSection(const PageData& page, const std::string& elsewhere) {
  std::vector<TableRow> rows;
  std::vector<ChartBar> byError;
  for (const IdentityErrorCount& error : page.identityErrors) {
    rows.push_back({{error.errorTag, error.osTag, OsTagName(error.osTag), Count(error.count)}});
    auto found = std::find_if(byError.begin(), byError.end(),
                              [&](const ChartBar& bar) { return bar.label == error.errorTag; });
    if (found == byError.end()) {
      byError.push_back({error.errorTag, error.count});
    } else {
      found->value += error.count;
    }
  }
  if (rows.empty()) {
    return Section("身份错误 / Identity errors (uuiderror)", "", NoneNote("无 / none", elsewhere));
  }
  // The rows arrive sorted by count, but merging systems can change the order of the bars, so
  // these are sorted again before the cut to 20. The table keeps every row.
  std::sort(byError.begin(), byError.end(),
            [](const ChartBar& a, const ChartBar& b) { return a.value > b.value; });
  if (byError.size() > 20) byError.resize(20);
  return Section("身份错误 / Identity errors (uuiderror)",
                 "错误标签 = 系统错误码 E 读取阶段 / error tag = system error E read stage",
                 "<div class=\"pair\"><div>" +
                     Chart("identity errors by error tag", byError, kPurple, 370, 200) +
                     "</div><div>" +
                     Table({"错误 / error", "OS", "系统 / system", "次 / count"},
                           {false, false, false, true}, rows) +
                     "</div></div>");
}

}  // namespace

std::string RenderGamePage(const PageData& page, const std::vector<GameSummary>& games,
                           const SiteData& site, int64_t generatedMs) {
  const GameSummary* found = FindGame(games, page.game);
  // A page whose game is not in the list gets a summary without versions, so VersionLinks offers
  // just the entry for all versions.
  const GameSummary game = found != nullptr ? *found : GameSummary{page.game, {}, {}, {}};
  const std::string elsewhere = CountedElsewhere(page, games);
  std::string body = VersionLinks(page, game);
  body += FigureRow(PageFigures(page));
  if (page.valuesNotCharted > 0 || site.rawDays > 0) {
    std::string note;
    if (site.rawDays > 0)
      note = "机器数为最近 " + std::to_string(site.rawDays) + " 天 / machines: the last " +
             std::to_string(site.rawDays) + " days (older requests are daily totals)";
    if (page.valuesNotCharted > 0)
      note += (note.empty() ? "" : " · ") + Count(page.valuesNotCharted) +
              " values not charted (too many distinct ones)";
    body += "<p class=\"note\">" + Escaped(note) + "</p>";
  }
  // The range is the whole site's, so a game without downloads in the last week shows empty days
  // at the end and its chart still lines up with the other games' charts.
  body +=
      Section("每日下载完成 / Downloads finished per day",
              TimeSpan(page.totals, site.offsetMs) + LastDaysNote(site),
              Chart("downloads finished per day",
                    DayBars(page.finishedPerDay, site.firstDay, site.lastDay, kChartDays), kBlue));
  // Both charts and the size table cover plausible finished downloads only, as the aggregate drops
  // the others before it records minutes and sizes.
  body +=
      "<div class=\"pair\">" +
      Section("下载时间 / Download time", "分钟 / minutes (dltime)",
              Chart("download minutes", HistogramBars(MinuteBuckets(), page.minutes), kGreen, 370,
                    220)) +
      Section("下载大小 / Download size", "dlsize",
              Chart("download size", HistogramBars(SizeBuckets(), page.sizesKib), kBlue, 370, 220) +
                  SizesTable(page.sizesKib)) +
      "</div>";
  body += HallSection(page.totals, elsewhere);
  body += EventsSection(page);
  body += IdentityErrorsSection(page, elsewhere);
  body += PixelSection(site);
  return HtmlPage(PageTitle(page), Subtitle(site, generatedMs, "index.html"), body);
}

}  // namespace norr::stats
