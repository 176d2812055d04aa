#pragma once
// What a request to the statistics site reports: the program's statistics queries
// (stats/statistics_queries.cpp) read back, and the pixel of a declined game hall.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/stats/request_target.h"

namespace norr::stats {

enum class EventKind {
  kSetupBox,          // action=setupbox: from=1 the game hall installer ran, 0 it was there
  kDownloadFinished,  // action=dlsuccess
  kIdentityError,     // action=uuiderror
  kDownloadStarted,   // action=PCT with tg=BYTES
  kDownloadPaused,    // action=PCT alone
  kDownloadProblem,   // action=PCT with cg/cwdm: a stall given up, a failed task or check
  kPixel,             // /static/a/161.3002.gif: the user declined the game hall
  kUnknown,           // anything else the site logged
};

// The name the database and the report use ("setupbox", "dlsuccess", "started", ...).
const char* EventKindName(EventKind kind);

struct StatsEvent {
  EventKind kind = EventKind::kUnknown;
  std::string game;      // normalized GUID from name/game, else sitePath
  std::string sitePath;  // the path after "/stats/", without a trailing "/"
  std::string version;
  std::string machine;
  std::optional<int64_t> setupFrom;
  std::optional<int64_t> percent;    // download events: the action; dlsuccess: dlsizepct
  std::optional<int64_t> sizeKib;    // dlsize, as the unsigned 32 bits it was printed from
  std::optional<int64_t> minutes;    // dltime (from when it is missing)
  std::optional<int64_t> bytesDone;  // tg, as unsigned 32 bits
  std::string osTag;
  std::string errorTag;
  std::string fileMd5;  // uuiderror's name
};

// "{6b29fc40-ca47-1067-b31d-00dd010662da}", with or without braces, to
// "{6B29FC40-CA47-1067-B31D-00DD010662DA}"; nothing when it is not a GUID.
std::optional<std::string> NormalizeGuid(std::string_view text);

StatsEvent ClassifyRequest(const RequestTarget& target);

}  // namespace norr::stats
