#include "tools/stats/game_attribution.h"

#include "tools/stats/stats_event.h"

namespace norr::stats {
namespace {

// Stored under its path, not a GUID: a path that is a GUID names its game itself.
bool CountsUnderPathName(const std::string& sitePath, const std::string& game) {
  return game == sitePath && !NormalizeGuid(sitePath);
}

}  // namespace

void GameAttribution::See(const std::string& sitePath, const std::string& game, int64_t count) {
  if (CountsUnderPathName(sitePath, game) || NormalizeGuid(sitePath)) return;
  PathGuids& path = m_paths[sitePath];
  path.total += count;
  path.byGuid[game] += count;
}

std::string GameAttribution::GameFor(const std::string& sitePath, const std::string& game) const {
  if (!CountsUnderPathName(sitePath, game)) return game;
  const auto found = m_paths.find(sitePath);
  if (found == m_paths.end()) return game;
  for (const auto& [guid, count] : found->second.byGuid) {
    if (count * 2 > found->second.total) return guid;
  }
  return game;
}

}  // namespace norr::stats
