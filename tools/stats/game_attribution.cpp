#include "tools/stats/game_attribution.h"

#include "tools/stats/stats_event.h"

namespace norr::stats {
namespace {

// Stored under its path, not a GUID: a path that is a GUID names its game itself.
bool CountsUnderPathName(const std::string& sitePath, const std::string& game) {
  return game == sitePath && !NormalizeGuid(sitePath);
}

}  // namespace

void GameAttribution::See(const std::string& sitePath, const std::string& game) {
  if (CountsUnderPathName(sitePath, game) || NormalizeGuid(sitePath)) return;
  std::set<std::string>& guids = m_guidsByPath[sitePath];
  if (guids.size() < 2) guids.insert(game);
}

std::string GameAttribution::GameFor(const std::string& sitePath, const std::string& game) const {
  if (!CountsUnderPathName(sitePath, game)) return game;
  const auto found = m_guidsByPath.find(sitePath);
  if (found == m_guidsByPath.end() || found->second.size() != 1) return game;
  return *found->second.begin();
}

}  // namespace norr::stats
