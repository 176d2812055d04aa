/*
 * Sums request rows into figures per game and per downloader version. Each row first widens the
 * day range, then counts as a pixel or unknown request of the whole site, or goes into two sums:
 * its game's and its version's. Unless everything is shown, texts outside the selection become
 * kOtherLabel before they serve as map keys, so clients cannot grow the maps at will. Games, Page
 * and Site only read these sums and reflect the rows added so far.
 */
#include "tools/stats/report_aggregate.h"

#include <algorithm>
#include <set>

#include "tools/stats/calendar.h"
#include "tools/stats/download_plausibility.h"
#include "tools/stats/machine_estimate.h"

namespace norr::stats {

const char kOtherLabel[] = "(other)";

namespace {

// Shown and Add hand out references to this text, so it has to be a string that outlives the call.
const std::string& OtherText() {
  static const std::string other = kOtherLabel;
  return other;
}

// A chart's values: a client can send any number of distinct ones, so past the limit a new
// value is counted as not charted instead.
class ValueMap {
 public:
  // An absent value is skipped and not reported as uncharted. With a limit of 2 and the values 5
  // and 9 held, another 5 still adds to its entry, while a 7 adds its requests to *notCharted.
  void Add(const std::optional<int64_t>& value, int64_t count, size_t limit, int64_t* notCharted) {
    if (!value) return;
    auto found = m_counts.find(*value);
    if (found != m_counts.end()) {
      found->second += count;
    } else if (m_counts.size() < limit) {
      m_counts.emplace(*value, count);
    } else {
      *notCharted += count;
    }
  }
  void AddDay(int64_t day, int64_t count) { m_counts[day] += count; }  // days are few
  // The map's key order makes the pairs ascending, which MedianValue and DayBars rely on.
  ValueCounts ToCounts() const { return ValueCounts(m_counts.begin(), m_counts.end()); }

 private:
  std::map<int64_t, int64_t> m_counts;
};

// The kinds a game's pages show; pixels belong to the site, unknown requests to no one.
bool IsGameKind(const std::string& kind) {
  return kind == "setupbox" || kind == "dlsuccess" || kind == "uuiderror" || kind == "started" ||
         kind == "paused" || kind == "problem";
}

}  // namespace

// What one page needs. totals.machines stays 0 while rows are added; Totals fills it into a copy,
// so read the totals through that method.
struct ReportAggregate::PageSums {
  EventTotals totals;
  std::set<std::string> sitePaths;  // shown ones and kOtherLabel: bounded
  MachineEstimate machines;
  ValueMap finishedPerDay, minutes, sizesKib, pausePercents, problemPercents;
  std::map<std::pair<std::string, std::string>, int64_t> identityErrors;
  int64_t valuesNotCharted = 0;

  void Add(const RequestRow& row, int64_t day, const std::string& sitePath,
           const std::string& errorTag, const ReportLimits& limits);
  EventTotals Totals() const {
    EventTotals t = totals;
    t.machines = machines.Count();
    return t;
  }
  PageData ToPage() const;
};

// all receives each row itself instead of being added up from versions: a machine seen under two
// versions would otherwise count twice.
struct ReportAggregate::GameSums {
  PageSums all;
  std::map<std::string, PageSums> versions;
};

void ReportAggregate::PageSums::Add(const RequestRow& row, int64_t day, const std::string& sitePath,
                                    const std::string& errorTag, const ReportLimits& limits) {
  EventTotals& t = totals;
  const int64_t n = row.count;
  // requests is still 0 for the first row, so both times must be set before it grows; otherwise
  // min would keep the initial 0 as firstMs.
  t.firstMs = t.requests == 0 ? row.timeMs : std::min(t.firstMs, row.timeMs);
  t.lastMs = t.requests == 0 ? row.timeMs : std::max(t.lastMs, row.timeMs);
  t.requests += n;
  sitePaths.insert(sitePath);
  if (!row.machine.empty()) machines.Add(row.machine);
  if (row.kind == "dlsuccess") {
    // An implausible download has already counted towards requests, times, paths and machines, but
    // it adds nothing to finished or to the charts.
    if (!IsPlausibleDownload(row.sizeKib, row.minutes)) {
      t.implausible += n;
      return;
    }
    t.finished += n;
    finishedPerDay.AddDay(day, n);
    minutes.Add(row.minutes, n, limits.distinctValues, &valuesNotCharted);
    sizesKib.Add(row.sizeKib, n, limits.distinctValues, &valuesNotCharted);
  } else if (row.kind == "started") {
    t.started += n;
    // An absent percent is not equal to 0, so a start without one is not a fresh start.
    if (row.percent == 0) t.freshStarts += n;
  } else if (row.kind == "paused") {
    t.paused += n;
    pausePercents.Add(row.percent, n, limits.distinctValues, &valuesNotCharted);
  } else if (row.kind == "problem") {
    t.problems += n;
    problemPercents.Add(row.percent, n, limits.distinctValues, &valuesNotCharted);
  } else if (row.kind == "uuiderror") {
    t.identityErrors += n;
    // The OS tag is the client's text too: past the limit a new pair joins the other tags.
    auto key = std::make_pair(errorTag, row.osTag);
    // With errorTags at 20 the first 80 pairs get entries, and the shared pair can add one more.
    // This holds even when everything is shown, as the constructor lifts only distinctValues.
    if (identityErrors.count(key) == 0 && identityErrors.size() >= 4 * limits.errorTags)
      key = {OtherText(), OtherText()};
    identityErrors[key] += n;
  } else if (row.kind == "setupbox") {
    if (row.setupFrom == 1) {
      t.hallInstalled += n;
    } else if (row.setupFrom == 0) {
      t.hallPresent += n;
    } else {
      t.hallOther += n;
    }
  }
}

PageData ReportAggregate::PageSums::ToPage() const {
  PageData page;
  page.totals = Totals();
  page.sitePaths.assign(sitePaths.begin(), sitePaths.end());
  page.finishedPerDay = finishedPerDay.ToCounts();
  page.minutes = minutes.ToCounts();
  page.sizesKib = sizesKib.ToCounts();
  page.pausePercents = pausePercents.ToCounts();
  page.problemPercents = problemPercents.ToCounts();
  page.valuesNotCharted = valuesNotCharted;
  for (const auto& [tags, count] : identityErrors) {
    page.identityErrors.push_back({tags.first, tags.second, count});
  }
  // Equal counts keep the map's order by error tag, then OS tag.
  std::stable_sort(
      page.identityErrors.begin(), page.identityErrors.end(),
      [](const IdentityErrorCount& a, const IdentityErrorCount& b) { return a.count > b.count; });
  return page;
}

ReportAggregate::ReportAggregate(int64_t offsetMs, ShownKeys shown, ReportLimits limits)
    : m_offsetMs(offsetMs), m_shown(std::move(shown)), m_limits(limits) {
  // Reads the member because the parameter has been moved from. SIZE_MAX lets ValueMap chart every
  // distinct value.
  if (m_shown.everything) m_limits.distinctValues = SIZE_MAX;
}
// Defined here because destroying the map's unique_ptrs needs the complete GameSums, which the
// header only declares.
ReportAggregate::~ReportAggregate() = default;

// Returns value itself or the shared label, never a copy, so the result must not outlive value.
// chosen is looked up by the game as shown: the hidden games share whatever is chosen under
// kOtherLabel.
const std::string& ReportAggregate::Shown(const std::map<std::string, std::set<std::string>>& chosen,
                                          const std::string& game, const std::string& value) const {
  if (m_shown.everything) return value;
  const auto found = chosen.find(game);
  return found != chosen.end() && found->second.count(value) != 0 ? value : OtherText();
}

void ReportAggregate::Add(const RequestRow& row) {
  const int64_t day = DayNumber(row.timeMs, m_offsetMs);
  // Comes before the early returns, so pixels and unknown requests widen the range too. m_any
  // marks the first row, since 0 is a possible day number.
  m_firstDay = m_any ? std::min(m_firstDay, day) : day;
  m_lastDay = m_any ? std::max(m_lastDay, day) : day;
  m_any = true;
  if (row.kind == "pixel") {
    m_pixels += row.count;
    m_pixelsPerDay[day] += row.count;
    return;
  }
  if (!IsGameKind(row.kind)) {
    m_unknown += row.count;
    return;
  }
  const bool gameShown = m_shown.everything || m_shown.games.count(row.game) != 0;
  // Replaced first, because the three lookups below expect the game as shown.
  const std::string& game = gameShown ? row.game : OtherText();
  const std::string& version = Shown(m_shown.versions, game, row.version);
  const std::string& sitePath = Shown(m_shown.paths, game, row.sitePath);
  const std::string& errorTag = Shown(m_shown.errorTags, game, row.errorTag);
  std::unique_ptr<GameSums>& sums = m_games[game];
  if (!sums) sums = std::make_unique<GameSums>();
  sums->all.Add(row, day, sitePath, errorTag, m_limits);
  sums->versions[version].Add(row, day, sitePath, errorTag, m_limits);
}

std::vector<GameSummary> ReportAggregate::Games() const {
  std::vector<GameSummary> games;
  for (const auto& [name, sums] : m_games) {
    GameSummary game;
    game.game = name;
    game.totals = sums->all.Totals();
    game.sitePaths.assign(sums->all.sitePaths.begin(), sums->all.sitePaths.end());
    for (const auto& [version, versionSums] : sums->versions) {
      // In map order "(other)" would precede a version such as "1.2", as '(' sorts before digits,
      // so it is held back and appended after the loop.
      if (version != kOtherLabel) game.versions.push_back({version, versionSums.Totals()});
    }
    const auto other = sums->versions.find(kOtherLabel);
    if (other != sums->versions.end()) game.versions.push_back({kOtherLabel, other->second.Totals()});
    games.push_back(std::move(game));
  }
  std::stable_sort(games.begin(), games.end(), [this](const GameSummary& a, const GameSummary& b) {
    // With everything shown no game is folded, so one that really bears this name is sorted by its
    // finished downloads like the rest.
    const bool aOther = !m_shown.everything && a.game == kOtherLabel;
    const bool bOther = !m_shown.everything && b.game == kOtherLabel;
    if (aOther != bOther) return bOther;
    return a.totals.finished > b.totals.finished;
  });
  return games;
}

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
  // Set after the lookup, because assigning ToPage's result replaces the whole page and leaves
  // these three at their defaults. A page that was never seen still carries its name.
  page.game = game;
  page.version = allVersions ? std::string() : version;
  page.allVersions = allVersions;
  return page;
}

SiteData ReportAggregate::Site() const {
  SiteData site;
  site.offsetMs = m_offsetMs;
  site.pixelsPerDay = ValueCounts(m_pixelsPerDay.begin(), m_pixelsPerDay.end());
  site.pixels = m_pixels;
  site.unknownRequests = m_unknown;
  site.firstDay = m_firstDay;
  site.lastDay = m_lastDay;
  return site;
}

}  // namespace norr::stats
