#pragma once
// Names the report gives to raw values.
#include <cstdint>
#include <string>

#include "tools/stats/report_model.h"

namespace norr::stats {

// "81" -> "Windows 7 SP1": the program's tag is its OS code followed by the service pack.
std::string OsTagName(const std::string& tag);

// The game as the index names it: an empty one is "(none)".
std::string GameLabel(const std::string& game);

// A file name for a page: readable, and distinct for every game and version.
std::string PageFileName(const std::string& game, const std::string& version, bool allVersions);

// "1.5 GiB", "700 MiB", "12 KiB".
std::string KibText(int64_t kib);

// The value half of the requests reach, from (value, count) pairs in ascending order; 0 when
// there are none.
int64_t MedianValue(const ValueCounts& counts);

}  // namespace norr::stats
