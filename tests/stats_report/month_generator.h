#pragma once
// A month of a statistics site's log, generated from a seed with the program's own query
// functions, and the figures it must give.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace norr::stats::test {

struct PageKey {
  std::string game;
  std::string version;
  std::string kind;
  bool operator<(const PageKey& other) const {
    return std::tie(game, version, kind) < std::tie(other.game, other.version, other.kind);
  }
  bool operator==(const PageKey& other) const {
    return std::tie(game, version, kind) == std::tie(other.game, other.version, other.kind);
  }
};

struct KindFigures {
  int64_t count = 0;
  int64_t minutes = 0;  // sum, of dlsuccess
  int64_t kib = 0;      // sum, of dlsuccess
  bool operator==(const KindFigures& o) const {
    return count == o.count && minutes == o.minutes && kib == o.kib;
  }
};

struct MonthFigures {
  std::map<PageKey, KindFigures> byPage;
  std::map<int64_t, int64_t> finishedPerDay;  // UTC day number
  std::map<int64_t, int64_t> pixelsPerDay;
  std::map<std::pair<std::string, std::string>, int64_t> identityErrors;  // (error, os)
  std::map<std::string, std::set<std::string>> machinesByGame;
  std::map<int64_t, int64_t> hallByFrom;  // setupbox "from"
  int64_t unknown = 0;
  int64_t malformed = 0;
};

struct GeneratedMonth {
  std::vector<std::string> lines;  // each with its '\n', in time order
  MonthFigures figures;
};

// nginx's escape=default for a logged request: '"', '\' and bytes outside 0x20..0x7e as
// "\xHH".
std::string EscapeLikeNginx(const std::string& bytes);

GeneratedMonth GenerateMonth(uint32_t seed, int64_t startMs, int days, int sessions);

}  // namespace norr::stats::test
