#include "tools/stats/report_query.h"

#include <algorithm>
#include <map>

#include "tools/stats/calendar.h"

namespace norr::stats {
namespace {

// Requests that belong to a game's pages: the program's statistics queries.
const char kGameKinds[] =
    "kind IN ('setupbox', 'dlsuccess', 'uuiderror', 'started', 'paused', 'problem')";

const char kTotalsColumns[] =
    "SUM(kind = 'dlsuccess'), SUM(kind = 'started'), SUM(kind = 'started' AND percent = 0),"
    " SUM(kind = 'paused'),"
    " SUM(kind = 'problem'), SUM(kind = 'uuiderror'),"
    " SUM(kind = 'setupbox' AND setup_from = 1), SUM(kind = 'setupbox' AND setup_from = 0),"
    " SUM(kind = 'setupbox' AND (setup_from IS NULL OR setup_from NOT IN (0, 1))),"
    " COUNT(DISTINCT NULLIF(machine, '')), COUNT(*), MIN(time_ms), MAX(time_ms)";

EventTotals ReadTotals(const Statement& row, int first) {
  EventTotals totals;
  int64_t* const fields[] = {
      &totals.finished,    &totals.started,     &totals.freshStarts,   &totals.paused,
      &totals.problems,    &totals.identityErrors, &totals.hallInstalled, &totals.hallPresent,
      &totals.hallOther,   &totals.machines,    &totals.requests,      &totals.firstMs,
      &totals.lastMs};
  for (int64_t* field : fields) *field = row.Int(first++);
  return totals;
}

// The page's filter: ?1 game, ?2 version (unless all versions).
std::string PageFilter(bool allVersions) {
  return std::string(" WHERE game = ?1") + (allVersions ? "" : " AND version = ?2") + " AND ";
}

void BindPage(Statement& query, const std::string& game, const std::string& version,
              bool allVersions) {
  query.Bind(1, game);
  if (!allVersions) query.Bind(2, version);
}

ValueCounts LoadValueCounts(Database& db, const std::string& valueSql, const std::string& where,
                            const std::string& game, const std::string& version,
                            bool allVersions, int64_t offsetMs = 0) {
  Statement query(db.Handle(), "SELECT " + valueSql + " AS value, COUNT(*) FROM requests" +
                                   PageFilter(allVersions) + where +
                                   " GROUP BY value ORDER BY value");
  BindPage(query, game, version, allVersions);
  if (valueSql.find("?3") != std::string::npos) query.Bind(3, offsetMs);
  ValueCounts counts;
  while (query.Step()) counts.emplace_back(query.Int(0), query.Int(1));
  return counts;
}

// Days in SQL as in DayNumber: the offset is added before the floor division.
std::string DaySql() {
  return "((time_ms + ?3) - (((time_ms + ?3) % " + std::to_string(kMsPerDay) + ") + " +
         std::to_string(kMsPerDay) + ") % " + std::to_string(kMsPerDay) + ") / " +
         std::to_string(kMsPerDay);
}

}  // namespace

std::vector<GameSummary> LoadGames(Database& db) {
  Statement query(db.Handle(), std::string("SELECT game, version, ") + kTotalsColumns +
                                   " FROM requests WHERE " + kGameKinds +
                                   " GROUP BY game, version ORDER BY game, version");
  std::vector<GameSummary> games;
  while (query.Step()) {
    const std::string game = query.Text(0);
    if (games.empty() || games.back().game != game) games.push_back({game, {}, {}, {}});
    games.back().versions.push_back({query.Text(1), ReadTotals(query, 2)});
  }
  Statement all(db.Handle(), std::string("SELECT game, ") + kTotalsColumns +
                                 " FROM requests WHERE " + kGameKinds + " GROUP BY game");
  std::map<std::string, EventTotals> totals;
  while (all.Step()) totals[all.Text(0)] = ReadTotals(all, 1);
  Statement paths(db.Handle(), std::string("SELECT DISTINCT game, site_path FROM requests WHERE ") +
                                   kGameKinds + " ORDER BY game, site_path");
  std::map<std::string, std::vector<std::string>> sitePaths;
  while (paths.Step()) sitePaths[paths.Text(0)].push_back(paths.Text(1));
  for (GameSummary& game : games) {
    game.totals = totals[game.game];
    game.sitePaths = sitePaths[game.game];
  }
  // The busiest games first.
  std::stable_sort(games.begin(), games.end(), [](const GameSummary& a, const GameSummary& b) {
    return a.totals.finished > b.totals.finished;
  });
  return games;
}

PageData LoadPage(Database& db, const std::string& game, const std::string& version,
                  bool allVersions, int64_t offsetMs) {
  PageData page;
  page.game = game;
  page.version = version;
  page.allVersions = allVersions;
  Statement totals(db.Handle(), std::string("SELECT ") + kTotalsColumns + " FROM requests" +
                                    PageFilter(allVersions) + kGameKinds);
  BindPage(totals, game, version, allVersions);
  if (totals.Step()) page.totals = ReadTotals(totals, 0);
  totals.Reset();

  Statement paths(db.Handle(), "SELECT DISTINCT site_path FROM requests" +
                                   PageFilter(allVersions) + kGameKinds + " ORDER BY site_path");
  BindPage(paths, game, version, allVersions);
  while (paths.Step()) page.sitePaths.push_back(paths.Text(0));

  const auto counts = [&](const std::string& value, const std::string& where) {
    return LoadValueCounts(db, value, where, game, version, allVersions, offsetMs);
  };
  page.finishedPerDay = counts(DaySql(), "kind = 'dlsuccess'");
  page.minutes = counts("minutes", "kind = 'dlsuccess' AND minutes IS NOT NULL");
  page.sizesKib = counts("size_kib", "kind = 'dlsuccess' AND size_kib IS NOT NULL");
  page.pausePercents = counts("percent", "kind = 'paused'");
  page.problemPercents = counts("percent", "kind = 'problem'");

  Statement errors(db.Handle(), "SELECT error_tag, os_tag, COUNT(*) FROM requests" +
                                    PageFilter(allVersions) +
                                    "kind = 'uuiderror' GROUP BY error_tag, os_tag"
                                    " ORDER BY COUNT(*) DESC, error_tag, os_tag");
  BindPage(errors, game, version, allVersions);
  while (errors.Step()) page.identityErrors.push_back({errors.Text(0), errors.Text(1), errors.Int(2)});
  return page;
}

SiteData LoadSite(Database& db, int64_t offsetMs) {
  SiteData site;
  site.offsetMs = offsetMs;
  Statement pixels(db.Handle(), "SELECT " + DaySql() +
                                    " AS day, COUNT(*) FROM requests WHERE kind = 'pixel'"
                                    " GROUP BY day ORDER BY day");
  pixels.Bind(3, offsetMs);
  while (pixels.Step()) {
    site.pixelsPerDay.emplace_back(pixels.Int(0), pixels.Int(1));
    site.pixels += pixels.Int(1);
  }
  Statement range(db.Handle(),
                  "SELECT MIN(time_ms), MAX(time_ms), SUM(kind = 'unknown') FROM requests");
  if (range.Step() && !range.IsNull(0)) {
    site.firstDay = DayNumber(range.Int(0), offsetMs);
    site.lastDay = DayNumber(range.Int(1), offsetMs);
    site.unknownRequests = range.Int(2);
  }
  Statement logs(db.Handle(), "SELECT path, lines, malformed FROM log_files ORDER BY path");
  while (logs.Step()) site.logs.push_back({logs.Text(0), logs.Int(1), logs.Int(2)});
  return site;
}

}  // namespace norr::stats
