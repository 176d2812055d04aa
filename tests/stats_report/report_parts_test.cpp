// The report's buckets, charts, days and labels, and which game a request counts for.
#include <gtest/gtest.h>

#include "tools/stats/calendar.h"
#include "tools/stats/game_attribution.h"
#include "tools/stats/histogram.h"
#include "tools/stats/report_aggregate.h"
#include "tools/stats/report_charts.h"
#include "tools/stats/report_html.h"
#include "tools/stats/report_labels.h"
#include "tools/stats/svg_chart.h"

namespace norr::stats {
namespace {

// Checks the small pieces a report is put together from, mostly with tables of inputs and expected
// results: bucket edges, chart scaling, calendar days, labels and page names. Two larger tests
// cover the figures: one adds rows made by Row to a ReportAggregate and reads back its pages and
// site data, the other asks GameAttribution which game a request counts for after it has seen a
// set of requests. The chart and page tests also pass markup in as data and require that it comes
// out as text.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string LabelOf(const std::vector<Bucket>& buckets, int64_t value) {
  // The index is not checked here, so BucketIndex has to return a valid one for every value,
  // including negative and very large ones.
  return buckets[BucketIndex(buckets, value)].label;
}

TEST(Histogram, BucketEdges) {
  const std::vector<Bucket> minutes = MinuteBuckets();
  const std::vector<Bucket> sizes = SizeBuckets();
  const std::vector<Bucket> percents = PercentBuckets();
  const struct {
    // The table refers to the three lists above instead of copying them, so they must outlive it.
    const std::vector<Bucket>& buckets;
    // Minutes, KiB or percent, depending on the list. A bucket's lower edge belongs to it: 60
    // minutes is already "1h-1.5h", while 2879, one minute short of two days, is still "1d-2d".
    // 4294967295 KiB is one KiB short of 4 TiB. Values outside the edges fall into the first or
    // last bucket, and 100 percent has a bucket to itself.
    int64_t value;
    const char* label;
  } cases[] = {
      {minutes, 0, "0"},          {minutes, 4, "3-4"},         {minutes, 5, "5-9"},
      {minutes, 59, "45-59"},     {minutes, 60, "1h-1.5h"},    {minutes, 2879, "1d-2d"},
      {minutes, 1 << 30, ">=2d"}, {minutes, -3, "0"},          {sizes, 1023, "<1M"},
      {sizes, 1024, "1M-2M"},     {sizes, (3 << 20), "2G-4G"}, {sizes, 4294967295, "2T-4T"},
      {percents, 0, "0-9"},       {percents, 99, "90-99"},     {percents, 100, "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelOf(c.buckets, c.value), c.label) << c.value;
}

TEST(Histogram, CountsAndOccupiedRange) {
  const std::vector<Bucket> minutes = MinuteBuckets();
  const std::vector<int64_t> counts = CountIntoBuckets(minutes, {{3, 2}, {4, 5}, {30, 1}, {44, 1}});
  // Values 3 and 4 share the bucket "3-4", so their counts 2 and 5 add up to 7; 30 and 44 share
  // "30-44".
  EXPECT_EQ(counts[BucketIndex(minutes, 3)], 7);
  EXPECT_EQ(counts[BucketIndex(minutes, 30)], 2);
  EXPECT_EQ(OccupiedRange(counts),
            std::make_pair(BucketIndex(minutes, 3), BucketIndex(minutes, 30)));
  // With nothing counted the range is (0, 0), the same as when only the first bucket is occupied,
  // so the range alone does not tell the two apart.
  EXPECT_EQ(OccupiedRange(std::vector<int64_t>(5, 0)), std::make_pair(size_t{0}, size_t{0}));
  // The chart keeps the empty buckets between, not the empty tails.
  const std::vector<ChartBar> bars = HistogramBars(minutes, {{3, 2}, {30, 1}});
  ASSERT_EQ(bars.size(), BucketIndex(minutes, 30) - BucketIndex(minutes, 3) + 1);
  EXPECT_EQ(bars.front().label, "3-4");
  EXPECT_EQ(bars.back().label, "30-44");
  // The bucket after "3-4" has no values but keeps its bar, so gaps in the data stay visible.
  EXPECT_EQ(bars[1].value, 0);
}

TEST(SvgChart, AxisTops) {
  const struct {
    // The top is never below the largest value, and even an empty chart gets 5, so dividing a
    // value by the top to scale a bar is always possible.
    int64_t largest, top;
  } cases[] = {{0, 5}, {1, 5}, {7, 10}, {9, 10}, {13, 15}, {41, 50}, {230, 250}, {4100, 5000}};
  for (const auto& c : cases) EXPECT_EQ(NiceAxisMax(c.largest), c.top) << c.largest;
}

TEST(SvgChart, BarsScaleToTheAxisAndLabelsDoNotCrowd) {
  BarChart chart;
  chart.title = "t";
  // Day 20423 is 2025-12-01, so all the labels start with "12-", which the count of printed labels
  // below relies on.
  for (int day = 0; day < 30; ++day) chart.bars.push_back({FormatShortDay(20423 + day), day});
  const std::string svg = RenderBarChartSvg(chart);
  // The first day's value is 0 and it still gets its rectangle: one for each bar and none for
  // anything else.
  EXPECT_EQ(Occurrences(svg, "<rect"), 30u);
  // 30 labels of 5 characters do not fit in 692 px: every second one is printed.
  const size_t stride = LabelStride(30, 5, chart.width - 68);
  EXPECT_EQ(stride, 2u);
  EXPECT_EQ(Occurrences(svg, "class=\"tick\">12-"), 15u);
  // The largest bar (29) on an axis to 50 is 29/50 of the plot height (230 - 62 = 168).
  EXPECT_NE(svg.find("height=\"97.4\""), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
}

TEST(SvgChart, EmptyChartsAndHostileLabels) {
  BarChart empty;
  const std::string none = RenderBarChartSvg(empty);
  EXPECT_EQ(Occurrences(none, "<rect"), 0u);
  EXPECT_NE(none.find("no data"), std::string::npos);

  BarChart hostile;
  // Title, bar label and colour each try to leave the place they are written to: the title closes
  // its element, the colour closes its attribute's quotes.
  hostile.title = "</title><script>alert(1)</script>";
  hostile.bars = {{"<b>&", 1}};
  hostile.color = "red\"/><script>";
  const std::string svg = RenderBarChartSvg(hostile);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  // The label is escaped, not dropped, so the reader still sees what was sent.
  EXPECT_NE(svg.find("&lt;b&gt;&amp;"), std::string::npos);
}

TEST(ReportCharts, DaysWithoutRequestsAreZeroBars) {
  // Both end days are included, giving 6 bars, and a bar's index is its day minus 20435: day 20436
  // is bar 1 and day 20439 is bar 4.
  const std::vector<ChartBar> bars = DayBars({{20436, 3}, {20439, 1}}, 20435, 20440, 92);
  ASSERT_EQ(bars.size(), 6u);
  EXPECT_EQ(bars[0].label, "12-13");
  EXPECT_EQ(bars[1].value, 3);
  EXPECT_EQ(bars[2].value, 0);
  EXPECT_EQ(bars[4].value, 1);
  // A long history shows its last days only.
  const std::vector<ChartBar> last = DayBars({{20000, 1}, {20436, 2}}, 20000, 20436, 10);
  ASSERT_EQ(last.size(), 10u);
  EXPECT_EQ(last.back().value, 2);
  // No counts at all give no bars rather than six zero bars, which lets the chart say that it has
  // no data.
  EXPECT_TRUE(DayBars({}, 20435, 20440, 92).empty());
}

TEST(Calendar, DaysAndOffsets) {
  EXPECT_EQ(FormatDay(0), "1970-01-01");
  EXPECT_EQ(FormatDay(DayNumber(1765670400123, 0)), "2025-12-14");
  // One second before midnight belongs to the day before.
  EXPECT_EQ(FormatDay(DayNumber(1765670400123 - 1000, 0)), "2025-12-13");
  // The offset is added before the day is cut off: 23:00 UTC on the 13th is 07:00 on the 14th at
  // UTC+8.
  EXPECT_EQ(FormatDay(DayNumber(1765670400123 - 3600000, 8 * 3600000)), "2025-12-14");
  EXPECT_EQ(FormatDay(DayNumber(1709164800000, 0)), "2024-02-29");
  EXPECT_EQ(FormatTime(1765670400123 + 90 * 60000, 0), "2025-12-14 01:30");
  const struct {
    const char* text;
    // Empty where the text must be refused. The sign covers the minutes too, so "-05:30" is -(5 *
    // 60 + 30) = -330, and a bare number is whole hours. A single minute digit, 60 minutes, 15
    // hours, three digits in a row and trailing text are all refused.
    std::optional<int64_t> minutes;
  } cases[] = {{"+08:00", 480}, {"8", 480}, {"-05:30", -330}, {"0", 0},       {"+8:0", {}},
               {"+15:00", {}},  {"", {}},   {"08:00x", {}},   {"+08:60", {}}, {"+123", {}}};
  for (const auto& c : cases) {
    const std::optional<int64_t> ms = ParseUtcOffset(c.text);
    EXPECT_EQ(ms.has_value(), c.minutes.has_value()) << c.text;
    // Both are checked before they are read, so a mismatch is reported above without reading an
    // empty optional.
    if (ms && c.minutes) {
      EXPECT_EQ(*ms, *c.minutes * 60000) << c.text;
    }
  }
  EXPECT_EQ(FormatUtcOffset(-330 * 60000), "UTC-05:30");
}

TEST(ReportLabels, NamesAndFiles) {
  // The first digit selects the system and the second the service pack, which is left out when it
  // is 0. A tag that does not fit is shown as it came, and an empty one gets a visible
  // placeholder.
  EXPECT_EQ(OsTagName("81"), "Windows 7 SP1");
  EXPECT_EQ(OsTagName("60"), "Windows XP");
  EXPECT_EQ(OsTagName("93"), "Windows 8+ SP3");
  EXPECT_EQ(OsTagName("x1"), "x1");
  EXPECT_EQ(OsTagName(""), "(none)");
  EXPECT_EQ(KibText(3 << 20), "3.00 GiB");
  EXPECT_EQ(KibText(700 * 1024), "700 MiB");
  EXPECT_EQ(MedianValue({{1, 2}, {5, 1}, {9, 2}}), 5);
  // With an even number of values the lower of the middle two is taken, not their average: 1 and 9
  // give 1, a value that really occurred. No values give 0.
  EXPECT_EQ(MedianValue({{1, 1}, {9, 1}}), 1);
  EXPECT_EQ(MedianValue({}), 0);
  // Names that differ only in characters a file name cannot hold get pages of their own.
  const std::string a = PageFileName("a/b", "1.0", false);
  const std::string b = PageFileName("a_b", "1.0", false);
  // If both names gave one file, the second page written would replace the first.
  EXPECT_NE(a, b);
  // The page of all versions and the page of requests with an empty version are different pages of
  // the same game.
  EXPECT_NE(PageFileName("g", "", true), PageFileName("g", "", false));
  for (const std::string& name : {a, b, PageFileName("../<x>", "..", false)}) {
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789._-"),
              std::string::npos)
        << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
}

RequestRow Row(int64_t timeMs, const char* kind, const char* game, const char* version,
               const char* machine) {
  RequestRow row;
  row.timeMs = timeMs;
  row.kind = kind;
  row.game = game;
  // All these rows share one path, yet the aggregate files them by the game field alone; it does
  // not move the "star" rows to G.
  row.sitePath = "star";
  row.version = version;
  row.machine = machine;
  return row;
}

TEST(ReportAggregate, PagesPerVersionAndForAll) {
  const int64_t day = 20436 * kMsPerDay;                                     // 2025-12-14 00:00 UTC
  ReportAggregate aggregate(8 * 3600000);                                    // days in UTC+8
  RequestRow done = Row(day + 17 * 3600000, "dlsuccess", "G", "1.1", "m1");  // 12-15 01:00 +8
  done.minutes = 42;
  done.sizeKib = 1024;
  aggregate.Add(done);
  // The same row is changed and added again, keeping its 42 minutes and its size, so the minutes
  // chart holds 42 twice.
  done.version = "1.2";
  done.timeMs = day;  // 12-14 08:00 +8
  aggregate.Add(done);
  RequestRow start = Row(day, "started", "G", "1.2", "m2");
  start.percent = 0;
  aggregate.Add(start);
  start.percent = 37;  // a resume: started, but not from 0%
  aggregate.Add(start);
  RequestRow hall = Row(day, "setupbox", "star", "1.2", "m2");
  hall.setupFrom = 1;
  aggregate.Add(hall);
  hall.setupFrom = 7;
  aggregate.Add(hall);
  RequestRow error = Row(day, "uuiderror", "star", "1.2", "");
  error.errorTag = "2E0";
  error.osTag = "81";
  aggregate.Add(error);
  aggregate.Add(error);
  // A pixel names no game, so it counts for the site and must not create a game with an empty
  // name.
  aggregate.Add(Row(day + kMsPerDay, "pixel", "", "", ""));
  aggregate.Add(Row(day, "unknown", "star", "", ""));

  const std::vector<GameSummary> games = aggregate.Games();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].game, "G");  // the most finished downloads first
  ASSERT_EQ(games[0].versions.size(), 2u);
  // Both versions have one finished download, so the two extra starts of 1.2 do not put it first.
  EXPECT_EQ(games[0].versions[0].version, "1.1");

  const PageData all = aggregate.Page("G", "", true);
  EXPECT_EQ(all.totals.finished, 2);
  EXPECT_EQ(all.totals.started, 2);
  // Only the start at 0 percent is fresh; the one at 37 counts as started alone.
  EXPECT_EQ(all.totals.freshStarts, 1);
  // Machine m1 finished both versions and counts once here, though it appears on each version's
  // own page.
  EXPECT_EQ(all.totals.machines, 2);
  // 17:00 UTC falls on the next day at UTC+8, so the two downloads land on different days although
  // both are day 20436 in UTC.
  EXPECT_EQ(all.finishedPerDay, (ValueCounts{{20436, 1}, {20437, 1}}));
  EXPECT_EQ(all.minutes, (ValueCounts{{42, 2}}));
  const PageData one = aggregate.Page("G", "1.1", false);
  EXPECT_EQ(one.totals.finished, 1);
  EXPECT_EQ(one.totals.started, 0);
  EXPECT_EQ(one.totals.machines, 1);

  const PageData star = aggregate.Page("star", "1.2", false);
  // A "from" of 1 counts as installed and 7 as other, so a value outside the expected ones is kept
  // apart instead of being lost.
  EXPECT_EQ(star.totals.hallInstalled, 1);
  EXPECT_EQ(star.totals.hallOther, 1);
  ASSERT_EQ(star.identityErrors.size(), 1u);
  // Two equal errors become one entry with a count of 2.
  EXPECT_EQ(star.identityErrors[0].count, 2);
  EXPECT_EQ(star.totals.requests, 4);  // the unknown request is not the game's
  // Asking for a game that was never added gives an empty page, not a failure.
  EXPECT_EQ(aggregate.Page("nothing", "1", false).totals.requests, 0);

  const SiteData site = aggregate.Site();
  EXPECT_EQ(site.pixels, 1);
  EXPECT_EQ(site.unknownRequests, 1);
  EXPECT_EQ(site.firstDay, 20436);
  EXPECT_EQ(site.lastDay, 20437);
}

// setupbox and uuiderror are stored under their path (game == path); the others under the GUID
// they name.
TEST(GameAttribution, AGuidlessRequestCountsForThePathsOneGame) {
  const std::string g = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  const std::string h = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  const std::string k = "{11111111-2222-3333-4444-555555555555}";
  // The same GUID as g, in lower case and without braces, as a path may carry it.
  const std::string lowerG = "6b29fc40-ca47-1067-b31d-00dd010662da";
  struct Case {
    const char* what;
    // Pairs whose game equals the path name no GUID and do not weigh against one: "star" with one
    // such request and one of g gives g. Among the named ones more than half is needed, so g wins
    // with 2 of 3 but not with 2 of 4.
    std::vector<std::pair<std::string, std::string>> seen;  // (path, game) stored
    std::string path, game;                                 // the request asked about
    // A request that already names a GUID other than its path keeps it, however the path is
    // shared.
    std::string countsFor;
  };
  const Case cases[] = {
      {"one GUID on the path", {{"star", "star"}, {"star", g}}, "star", "star", g},
      {"the GUID's own request", {{"star", g}}, "star", g, g},
      {"a path no GUID reached", {{"star", "star"}, {"moon", g}}, "star", "star", "star"},
      {"a path two games share evenly", {{"star", g}, {"star", h}}, "star", "star", "star"},
      {"a stray request naming another GUID", {{"star", g}, {"star", g}, {"star", h}}, "star", "star", g},
      {"no GUID has more than half", {{"star", g}, {"star", g}, {"star", h}, {"star", k}}, "star", "star", "star"},
      {"three games share it", {{"star", g}, {"star", h}, {"star", k}}, "star", "star", "star"},
      {"a shared path's GUID request", {{"star", g}, {"star", h}}, "star", h, h},
      {"the bare /stats/ link", {{"", ""}, {"", g}}, "", "", g},
      {"a path that is a GUID names its game", {{k, k}, {k, g}}, k, k, k},
      {"a lowercase GUID path too", {{lowerG, g}, {lowerG, h}}, lowerG, g, g},
      {"nothing seen", {}, "star", "star", "star"},
  };
  for (const Case& c : cases) {
    GameAttribution attribution;
    // Everything is seen before the question is asked, because a later request can change which
    // game has the majority.
    for (const auto& [path, game] : c.seen) attribution.See(path, game);
    EXPECT_EQ(attribution.GameFor(c.path, c.game), c.countsFor) << c.what;
  }
}

TEST(ReportHtml, WhatClientsSentIsShownNotRun) {
  GameSummary game;
  game.game = "<script>alert(1)</script>";
  // The version closes an attribute's quotes first, since names can end up in attributes as well
  // as in text.
  game.versions.push_back({"1.0\"><img src=x>", {}});
  game.totals.finished = 1234567;
  SiteData site;
  const std::string index = RenderIndexPage({game}, site, 0);
  EXPECT_EQ(index.find("<script>alert"), std::string::npos);
  EXPECT_EQ(index.find("<img"), std::string::npos);
  EXPECT_NE(index.find("1,234,567"), std::string::npos);
  // Self-contained: no script and nothing fetched from elsewhere.
  PageData page;
  page.game = game.game;
  page.version = "1.0";
  page.identityErrors = {{"<e>", "81", 2}};
  const std::string html = RenderGamePage(page, {game}, site, 0);
  for (const std::string& text : {index, html}) {
    EXPECT_EQ(text.find("<script"), std::string::npos);
    // The quote is part of the search: the escaped version name still contains " src=x" as plain
    // text, which must not count as a match.
    EXPECT_EQ(text.find(" src=\""), std::string::npos);
    // Links between the report's own pages are relative, so only absolute ones are ruled out.
    EXPECT_EQ(text.find("href=\"http"), std::string::npos);
    EXPECT_EQ(text.find("url("), std::string::npos);
  }
  EXPECT_NE(html.find("Windows 7 SP1"), std::string::npos);
}

}  // namespace
}  // namespace norr::stats
