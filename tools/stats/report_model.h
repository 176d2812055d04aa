#pragma once
// What the report shows, read from the database and handed to the page renderers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norr::stats {

// How much the report shows; the rest of each kind is summed under kOtherLabel, so the
// report's size follows these and not what clients sent.
struct ReportLimits {
  size_t games = 30;            // pages of their own; the others share one
  size_t versions = 15;         // per game
  size_t paths = 8;             // statistics paths named per game
  size_t errorTags = 20;        // identity error tags per page
  size_t distinctValues = 4096;  // per chart (sizes, minutes): more are counted, not charted
};
extern const char kOtherLabel[];  // "(other)"

// One stored request (count 1), or a day's total of equal ones folded together, as the
// report reads it.
struct RequestRow {
  int64_t count = 1;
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
  int64_t implausible = 0;    // dlsuccess with a dlsize or dltime no download has: not charted
  int64_t machines = 0;       // distinct non-empty mid (estimated), of the requests kept raw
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
  int64_t valuesNotCharted = 0;  // beyond ReportLimits::distinctValues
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
  int64_t rawDays = 0;  // requests older are kept as daily totals (0: all kept raw)
};

}  // namespace norr::stats
