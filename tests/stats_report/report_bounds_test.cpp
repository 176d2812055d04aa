// What bounds the report whatever clients send: the most frequent keys in fixed memory, the
// machine estimate, the rest summed as "(other)", implausible downloads kept out of charts.
#include <gtest/gtest.h>

#include <set>

#include "tools/stats/download_plausibility.h"
#include "tools/stats/machine_estimate.h"
#include "tools/stats/report_aggregate.h"
#include "tools/stats/report_html.h"
#include "tools/stats/report_selection.h"
#include "tools/stats/top_counter.h"

namespace norr::stats {
namespace {

// Feeds the report's building blocks more distinct or extreme values than they may keep, and
// checks the figures that must survive. The first tests exercise the frequent-key counter, the
// machine estimate and the plausibility limits alone. The later ones push rows built by Finished
// through the two passes a report needs: a ReportSelection sees every row and chooses what is
// shown, then a ReportAggregate built from that choice sees the same rows again and gives the
// games and pages.
TEST(TopCounter, KeepsTheFrequentKeysAmongManyRareOnes) {
  TopCounter counter(64);
  // Adds 20000 rare keys once each, "often" 2000 times and "sometimes" 1000 times, 23000 in total.
  // An error of 23000 / 64 = 359 is well below 1000, so both repeated keys must outrank any rare
  // one.
  for (int i = 0; i < 20000; ++i) {
    counter.Add("rare" + std::to_string(i));
    if (i % 10 == 0) counter.Add("often");
    if (i % 20 == 0) counter.Add("sometimes", 1);
  }
  EXPECT_LE(counter.size(), 64u);
  const auto top = counter.Top(2);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].first, "often");
  EXPECT_EQ(top[1].first, "sometimes");
  // Over-counted by at most total / capacity.
  EXPECT_GE(top[0].second, 2000);
  EXPECT_LE(top[0].second, 2000 + 23000 / 64);

  // Equal counts come out in key order, not in the order of adding, so the same input gives the
  // same report. Asking for 10 of 4 keys returns just the 4.
  TopCounter ties(8);
  for (const char* key : {"b", "a", "c"}) ties.Add(key, 5);
  ties.Add("d", 9);
  const auto ordered = ties.Top(10);
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0].first, "d");
  EXPECT_EQ((std::vector<std::string>{ordered[1].first, ordered[2].first, ordered[3].first}),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MachineEstimate, ExactWhenFewCloseWhenMany) {
  struct Case {
    int distinct;
    // A fraction of the distinct count: 0 demands the exact number, 0.06 of 200000 allows 12000
    // either way.
    double tolerance;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {37, 0}, {1000, 0.03}, {200000, 0.06}};
  for (const Case& c : cases) {
    MachineEstimate estimate, half;
    for (int i = 0; i < c.distinct; ++i) {
      const std::string mid = "machine-" + std::to_string(i);
      estimate.Add(mid);
      estimate.Add(mid);  // seen twice, counted once
      if (i % 2 == 0) half.Add(mid);
    }
    const double got = static_cast<double>(estimate.Count());
    EXPECT_NEAR(got, c.distinct, c.distinct * c.tolerance + 0.001) << c.distinct;
    // Half holds only the even-numbered machines, all of them in estimate too, so the union must
    // give the same count. The equality is exact even where the count itself is approximate.
    half.Merge(estimate);  // a union: no more than all of them
    EXPECT_EQ(half.Count(), estimate.Count()) << c.distinct;
  }
}

TEST(DownloadPlausibility, WhatTheProgramCanPrint) {
  const struct {
    // An absent value is not implausible, and both limits are inclusive: the limit itself passes,
    // one more fails.
    std::optional<int64_t> kib, minutes;
    bool plausible;
  } cases[] = {{3145728, 83, true},        {kMostKib, kMostMinutes, true}, {std::nullopt, std::nullopt, true},
               {999999999999999999, 3, false},  // "931322575 TiB"
               {kMostKib + 1, 3, false},    {1024, kMostMinutes + 1, false},
               {1024, 4294967000, false},  // a negative "%d" read back as unsigned
               {-1, 3, false}};
  for (const auto& c : cases) {
    // An absent value prints as -2 in the failure message, because -1 is itself a tested size.
    EXPECT_EQ(IsPlausibleDownload(c.kib, c.minutes), c.plausible)
        << (c.kib ? *c.kib : -2) << " KiB, " << (c.minutes ? *c.minutes : -2) << " min";
  }
}

RequestRow Finished(const std::string& game, const std::string& version, const std::string& mid,
                    int64_t kib, int64_t minutes) {
  RequestRow row;
  row.timeMs = 1764547200000;
  row.kind = "dlsuccess";
  row.game = game;
  // Each version gets a path of its own, so a limit on paths can be tested with the same rows as
  // the limit on versions.
  row.sitePath = "p-" + version;
  row.version = version;
  row.machine = mid;
  row.sizeKib = kib;
  row.minutes = minutes;
  return row;
}

TEST(ReportAggregate, WhatIsNotShownIsSummedAsOtherAndImplausibleValuesApart) {
  ReportLimits limits;
  // With room for two games and two versions, G and H must win over g0..g39, and versions 1 and 2
  // over x0..x49, which have one download each.
  limits.games = 2;
  limits.versions = 2;
  limits.paths = 1;
  std::vector<RequestRow> rows;
  for (int i = 0; i < 6; ++i) rows.push_back(Finished("G", "1", "m" + std::to_string(i), 1024, 10));
  for (int i = 0; i < 4; ++i) rows.push_back(Finished("G", "2", "m" + std::to_string(i), 2048, 20));
  for (int i = 0; i < 50; ++i) rows.push_back(Finished("G", "x" + std::to_string(i), "m", 4096, 30));
  for (int i = 0; i < 3; ++i) rows.push_back(Finished("H", "1", "h", 1024, 5));
  for (int i = 0; i < 40; ++i) rows.push_back(Finished("g" + std::to_string(i), "1", "", 1024, 5));
  rows.push_back(Finished("G", "1", "m0", 999999999999999999, 10));  // "931322575 TiB"
  rows.push_back(Finished("G", "1", "m0", 1024, 4294967000));
  // One row may stand for many requests: this adds 100 to the finished downloads but no machine,
  // since its machine is empty.
  RequestRow folded = Finished("G", "1", "", 1024, 10);  // a day's total of 100
  folded.count = 100;
  rows.push_back(folded);

  // The choice needs the totals of all rows, so the first pass must end before the aggregate is
  // built; the second pass then files each row under a shown name or under "(other)".
  ReportSelection selection(limits);
  for (const RequestRow& row : rows) selection.Add(row);
  ReportAggregate aggregate(0, selection.Choose(), limits);
  for (const RequestRow& row : rows) aggregate.Add(row);

  const std::vector<GameSummary> games = aggregate.Games();
  ASSERT_EQ(games.size(), 3u);  // G, H and the 40 others together, last
  EXPECT_EQ(games[0].game, "G");
  // The rest stays last whatever its size: its 40 downloads exceed H's 3. The same holds for
  // versions below, where 50 others follow the 4 of version 2.
  EXPECT_EQ(games[2].game, kOtherLabel);
  EXPECT_EQ(games[2].totals.finished, 40);
  std::vector<std::string> versions;
  for (const VersionSummary& v : games[0].versions) versions.push_back(v.version);
  EXPECT_EQ(versions, (std::vector<std::string>{"1", "2", kOtherLabel}));

  const PageData all = aggregate.Page("G", "", true);
  // The two implausible rows are left out of the finished total and counted on their own, so 160
  // and not 162.
  EXPECT_EQ(all.totals.finished, 6 + 4 + 50 + 100);
  EXPECT_EQ(all.totals.implausible, 2);
  EXPECT_EQ(all.totals.machines, 7);  // m0..m5 and m
  for (const auto& [kib, count] : all.sizesKib) EXPECT_LE(kib, kMostKib);
  for (const auto& [minutes, count] : all.minutes) EXPECT_LE(minutes, kMostMinutes);
  // Path p-1 carries the most requests of G and takes the single place; the paths of all other
  // versions share one entry.
  EXPECT_EQ(all.sitePaths, (std::vector<std::string>{kOtherLabel, "p-1"}));
  EXPECT_EQ(aggregate.Page("G", kOtherLabel, false).totals.finished, 50);

  // The page says so instead of charting them, and lists only the versions shown.
  const std::string html = RenderGamePage(all, games, aggregate.Site(), 0);
  EXPECT_NE(html.find("implausible"), std::string::npos);
  // The size of the implausible row would print in TiB, so the unit's absence shows that it
  // reached no part of the page.
  EXPECT_EQ(html.find("TiB"), std::string::npos);
  EXPECT_EQ(html.find("x49"), std::string::npos);
  // Its paths not shown are no game's: the page does not send setupbox readers to "(other)".
  EXPECT_EQ(html.find("count under their statistics path"), std::string::npos);
  EXPECT_EQ(html.find("/stats/" + std::string(kOtherLabel)), std::string::npos);
}

// A chart's distinct values are bounded too: past the limit they are counted, not charted.
TEST(ReportAggregate, TooManyDistinctValuesAreCountedNotCharted) {
  ReportLimits limits;
  limits.distinctValues = 100;
  ReportSelection selection(limits);
  std::vector<RequestRow> rows;
  // Sizes run from 1000 to 1999 KiB and minutes from 0 to 999, so both charts meet 1000 distinct
  // values with room for 100.
  for (int i = 0; i < 1000; ++i) rows.push_back(Finished("G", "1", "", 1000 + i, i));
  for (const RequestRow& row : rows) selection.Add(row);
  ReportAggregate aggregate(0, selection.Choose(), limits);
  for (const RequestRow& row : rows) aggregate.Add(row);
  const PageData page = aggregate.Page("G", "1", false);
  // The limit trims the charts only; every download still counts in the totals.
  EXPECT_EQ(page.totals.finished, 1000);
  EXPECT_EQ(page.sizesKib.size(), 100u);
  EXPECT_EQ(page.valuesNotCharted, 2 * 900);  // sizes and minutes
  EXPECT_NE(RenderGamePage(page, aggregate.Games(), aggregate.Site(), 0).find("1,800 values not charted"),
            std::string::npos);
}

}  // namespace
}  // namespace norr::stats
