#pragma once
// Which game a request counts for in the report. setupbox and uuiderror name no GUID and are
// stored under their statistics path; when that path carries exactly one GUID, they are that
// game's. A path shared by several games keeps them apart, under its own name.
#include <map>
#include <set>
#include <string>

namespace norr::stats {

class GameAttribution {
 public:
  // A request of a game under sitePath, stored as counting for game.
  void See(const std::string& sitePath, const std::string& game);

  // The game that request counts for in the report.
  std::string GameFor(const std::string& sitePath, const std::string& game) const;

 private:
  std::map<std::string, std::set<std::string>> m_guidsByPath;  // at most two kept: one or more
};

}  // namespace norr::stats
