/*
 * Sums request rows into per-game and per-version figures in one pass, then hands them out as
 * sorted copies. Add puts a game's row into two sums, the game's own and its version's, while
 * pixels and unknown requests only raise site-wide counters. Games, Page and Site read these sums
 * without changing them, so they show whatever was added up to then. The ordered maps underneath
 * give the value lists their ascending order, which the charts depend on.
 */
#include "tools/stats/report_aggregate.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "tools/stats/calendar.h"

namespace norr::stats {

// The running sums behind one page. The sets exist to count distinct values, so memory grows with
// the number of different machines, not with the number of requests.
struct ReportAggregate::PageSums {
  EventTotals totals;
  std::set<std::string> sitePaths;
  std::unordered_set<std::string> machines;
  std::map<int64_t, int64_t> finishedPerDay, minutes, sizesKib, pausePercents, problemPercents;
  std::map<std::pair<std::string, std::string>, int64_t> identityErrors;

  void Add(const RequestRow& row, int64_t day);
  PageData ToPage() const;
};

// The total is kept apart because it cannot be added up from the versions: a machine seen with two
// versions counts once in each, but only once in all.
struct ReportAggregate::GameSums {
  PageSums all;
  std::map<std::string, PageSums> versions;
};

namespace {

// The map's order carries over: values ascend and none appears twice.
ValueCounts ToCounts(const std::map<int64_t, int64_t>& counts) {
  return ValueCounts(counts.begin(), counts.end());
}

// An absent value is left out and not counted as 0, so a list's counts can add up to less than the
// number of events.
void CountValue(const std::optional<int64_t>& value, std::map<int64_t, int64_t>* pCounts) {
  if (value) ++(*pCounts)[*value];
}

// The kinds a game's pages show; pixels belong to the site, unknown requests to no one.
bool IsGameKind(const std::string& kind) {
  return kind == "setupbox" || kind == "dlsuccess" || kind == "uuiderror" || kind == "started" ||
         kind == "paused" || kind == "problem";
}

}  // namespace

void ReportAggregate::PageSums::Add(const RequestRow& row, int64_t day) {
  EventTotals& t = totals;
  // The first row sets both ends; compared with the initial value instead, an epoch of 0 would
  // stay the minimum. This has to run before requests is raised.
  t.firstMs = t.requests == 0 ? row.timeMs : std::min(t.firstMs, row.timeMs);
  t.lastMs = t.requests == 0 ? row.timeMs : std::max(t.lastMs, row.timeMs);
  ++t.requests;
  sitePaths.insert(row.sitePath);
  // Requests without a machine id count as requests but not as machines. insert reports true only
  // for an id not seen before.
  if (!row.machine.empty() && machines.insert(row.machine).second) ++t.machines;
  if (row.kind == "dlsuccess") {
    ++t.finished;
    ++finishedPerDay[day];
    CountValue(row.minutes, &minutes);
    CountValue(row.sizeKib, &sizesKib);
  } else if (row.kind == "started") {
    ++t.started;
    if (row.percent == 0) ++t.freshStarts;
  } else if (row.kind == "paused") {
    ++t.paused;
    CountValue(row.percent, &pausePercents);
  } else if (row.kind == "problem") {
    ++t.problems;
    CountValue(row.percent, &problemPercents);
  } else if (row.kind == "uuiderror") {
    ++t.identityErrors;
    ++identityErrors[{row.errorTag, row.osTag}];
  } else if (row.kind == "setupbox") {
    if (row.setupFrom == 1) {
      ++t.hallInstalled;
    } else if (row.setupFrom == 0) {
      ++t.hallPresent;
    } else {
      ++t.hallOther;
    }
  }
}

PageData ReportAggregate::PageSums::ToPage() const {
  PageData page;
  page.totals = totals;
  page.sitePaths.assign(sitePaths.begin(), sitePaths.end());
  page.finishedPerDay = ToCounts(finishedPerDay);
  page.minutes = ToCounts(minutes);
  page.sizesKib = ToCounts(sizesKib);
  page.pausePercents = ToCounts(pausePercents);
  page.problemPercents = ToCounts(problemPercents);
  for (const auto& [tags, count] : identityErrors) {
    page.identityErrors.push_back({tags.first, tags.second, count});
  }
  // The map yields the pairs by error tag, then OS tag, and the stable sort keeps that order among
  // equal counts.
  std::stable_sort(
      page.identityErrors.begin(), page.identityErrors.end(),
      [](const IdentityErrorCount& a, const IdentityErrorCount& b) { return a.count > b.count; });
  return page;
}

ReportAggregate::ReportAggregate(int64_t offsetMs) : m_offsetMs(offsetMs) {}
// Defined here because the map's unique_ptrs need the complete GameSums to delete it; the header
// only declares it.
ReportAggregate::~ReportAggregate() = default;

void ReportAggregate::Add(const RequestRow& row) {
  const int64_t day = DayNumber(row.timeMs, m_offsetMs);
  // Taken before the kind is looked at, so pixels and unknown requests widen the site's day range
  // too. m_any keeps the initial 0 from passing for a real day.
  m_firstDay = m_any ? std::min(m_firstDay, day) : day;
  m_lastDay = m_any ? std::max(m_lastDay, day) : day;
  m_any = true;
  if (row.kind == "pixel") {
    ++m_pixels;
    ++m_pixelsPerDay[day];
    return;
  }
  if (!IsGameKind(row.kind)) {
    ++m_unknown;
    return;
  }
  // operator[] leaves a null pointer for a game not seen before; the next line fills it.
  std::unique_ptr<GameSums>& game = m_games[row.game];
  if (!game) game = std::make_unique<GameSums>();
  game->all.Add(row, day);
  game->versions[row.version].Add(row, day);
}

std::vector<GameSummary> ReportAggregate::Games() const {
  std::vector<GameSummary> games;
  for (const auto& [name, sums] : m_games) {
    GameSummary game;
    game.game = name;
    game.totals = sums->all.totals;
    game.sitePaths.assign(sums->all.sitePaths.begin(), sums->all.sitePaths.end());
    for (const auto& [version, versionSums] : sums->versions) {
      game.versions.push_back({version, versionSums.totals});
    }
    games.push_back(std::move(game));
  }
  // Games with equally many finished downloads stay in name order, as the map gave them.
  std::stable_sort(games.begin(), games.end(), [](const GameSummary& a, const GameSummary& b) {
    return a.totals.finished > b.totals.finished;
  });
  return games;
}

// With allVersions the version argument is ignored and comes back empty. The find calls add no
// entry for an unknown game or version.
PageData ReportAggregate::Page(const std::string& game, const std::string& version,
                               bool allVersions) const {
  PageData page;
  const auto found = m_games.find(game);
  if (found != m_games.end()) {
    if (allVersions) {
      page = found->second->all.ToPage();
    } else if (const auto v = found->second->versions.find(version);
               v != found->second->versions.end()) {
      page = v->second.ToPage();
    }
  }
  page.game = game;
  page.version = allVersions ? std::string() : version;
  page.allVersions = allVersions;
  return page;
}

// firstDay and lastDay are both 0 when no row was added.
SiteData ReportAggregate::Site() const {
  SiteData site;
  site.offsetMs = m_offsetMs;
  site.pixelsPerDay = ToCounts(m_pixelsPerDay);
  site.pixels = m_pixels;
  site.unknownRequests = m_unknown;
  site.firstDay = m_firstDay;
  site.lastDay = m_lastDay;
  return site;
}

}  // namespace norr::stats
