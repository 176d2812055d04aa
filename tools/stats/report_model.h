#pragma once
// What the report shows, read from the database and handed to the page renderers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norr::stats {

// One stored request, as the report reads it.
struct RequestRow {
  int64_t timeMs = 0;
  std::string kind;  // EventKindName
  std::string game;
  std::string sitePath;
  std::string version;
  std::string machine;
  std::optional<int64_t> percent;
  std::optional<int64_t> sizeKib;
  std::optional<int64_t> minutes;
  std::optional<int64_t> setupFrom;
  std::string osTag;
  std::string errorTag;
};

// (value, how many requests had it)
using ValueCounts = std::vector<std::pair<int64_t, int64_t>>;

struct IdentityErrorCount {
  std::string errorTag;
  std::string osTag;
  int64_t count = 0;
};

struct EventTotals {
  int64_t finished = 0;
  int64_t started = 0;      // each start and each resume
  int64_t freshStarts = 0;  // started at 0%
  int64_t paused = 0;
  int64_t problems = 0;
  int64_t identityErrors = 0;
  int64_t hallInstalled = 0;  // setupbox from=1: the game hall installer was run
  int64_t hallPresent = 0;    // setupbox from=0: it was installed already
  int64_t hallOther = 0;      // setupbox with another or no "from"
  int64_t machines = 0;       // distinct non-empty mid
  int64_t requests = 0;
  int64_t firstMs = 0;
  int64_t lastMs = 0;
};

// One game, and one downloader version of it or all of them.
struct PageData {
  std::string game;
  std::string version;  // meaningful unless allVersions
  bool allVersions = false;
  std::vector<std::string> sitePaths;  // where under /stats/ its requests came
  EventTotals totals;
  ValueCounts finishedPerDay;  // (day number, count)
  ValueCounts minutes;         // of finished downloads
  ValueCounts sizesKib;
  ValueCounts pausePercents;
  ValueCounts problemPercents;
  std::vector<IdentityErrorCount> identityErrors;
};

struct VersionSummary {
  std::string version;
  EventTotals totals;
};

struct GameSummary {
  std::string game;
  std::vector<std::string> sitePaths;  // where under /stats/ its requests came
  EventTotals totals;                  // all versions
  std::vector<VersionSummary> versions;
};

struct LogSummary {
  std::string path;
  int64_t lines = 0;
  int64_t malformed = 0;
};

struct SiteData {
  int64_t offsetMs = 0;  // of the report's time zone
  ValueCounts pixelsPerDay;
  int64_t pixels = 0;
  int64_t unknownRequests = 0;
  int64_t firstDay = 0;  // of every request, for the day charts' common range
  int64_t lastDay = 0;
  std::vector<LogSummary> logs;
};

}  // namespace norr::stats
