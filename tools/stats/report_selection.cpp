/*
 * Counts requests by game, and by game with version, path or error tag, then picks the most
 * frequent keys as the ones to show. All rows must go through Add before Choose is called. Choose
 * settles the games first, because ChooseFor drops the values of games that were not picked.
 */
#include "tools/stats/report_selection.h"

#include <algorithm>

namespace norr::stats {
namespace {

bool IsGameKind(const std::string& kind) {
  return kind == "setupbox" || kind == "dlsuccess" || kind == "uuiderror" || kind == "started" ||
         kind == "paused" || kind == "problem";
}

// Room enough that every key shown is one a fair share of the requests had.
size_t Capacity(size_t shown) { return std::max<size_t>(4096, 8 * shown); }

void ChooseFor(const TopCounter& counter, const std::set<std::string>& games, size_t perGame,
               std::map<std::string, std::set<std::string>>* chosen) {
  // Keys come most frequent first, so the first perGame values accepted for a game are its most
  // frequent ones.
  for (const auto& [key, count] : counter.Top(counter.size())) {
    const size_t split = key.find('\n');
    const std::string game = key.substr(0, split), value = key.substr(split + 1);
    if (games.count(game) == 0 || value == kOtherLabel) continue;
    std::set<std::string>& values = (*chosen)[game];
    if (values.size() < perGame) values.insert(value);
  }
}

}  // namespace

// With 30 games of 15 versions each, 8 * 450 = 3600 is below the floor, so m_versions gets 4096
// counters.
ReportSelection::ReportSelection(const ReportLimits& limits)
    : m_limits(limits),
      m_games(Capacity(limits.games)),
      m_versions(Capacity(limits.games * limits.versions)),
      m_paths(Capacity(limits.games * limits.paths)),
      m_errorTags(Capacity(limits.games * limits.errorTags)) {}

void ReportSelection::Add(const RequestRow& row) {
  if (!IsGameKind(row.kind)) return;
  m_games.Add(row.game, row.count);
  m_versions.Add(row.game + '\n' + row.version, row.count);
  m_paths.Add(row.game + '\n' + row.sitePath, row.count);
  if (row.kind == "uuiderror") m_errorTags.Add(row.game + '\n' + row.errorTag, row.count);
}

ShownKeys ReportSelection::Choose() const {
  ShownKeys shown;
  shown.everything = false;
  for (const auto& [game, count] : m_games.Top(m_games.size())) {
    if (shown.games.size() == m_limits.games) break;
    // The label for the rest is passed over without using up a place.
    if (game != kOtherLabel) shown.games.insert(game);
  }
  ChooseFor(m_versions, shown.games, m_limits.versions, &shown.versions);
  ChooseFor(m_paths, shown.games, m_limits.paths, &shown.paths);
  ChooseFor(m_errorTags, shown.games, m_limits.errorTags, &shown.errorTags);
  return shown;
}

}  // namespace norr::stats
