#pragma once
// Which game a request counts for in the report. setupbox and uuiderror name no GUID and are
// stored under their statistics path; they count for the GUID that more than half of the
// path's GUID-naming requests name. Without such a GUID (no GUID, or a path games share
// evenly) they keep the path's own name. A stray request naming another GUID moves nothing.
#include <cstdint>
#include <map>
#include <string>

namespace norr::stats {

class GameAttribution {
 public:
  // `count` requests of a game under sitePath, stored as counting for game.
  void See(const std::string& sitePath, const std::string& game, int64_t count = 1);

  // The game that request counts for in the report.
  std::string GameFor(const std::string& sitePath, const std::string& game) const;

 private:
  struct PathGuids {
    int64_t total = 0;
    std::map<std::string, int64_t> byGuid;
  };
  std::map<std::string, PathGuids> m_paths;
};

}  // namespace norr::stats
