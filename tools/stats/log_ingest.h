#pragma once
// Reads one log into the database: each line once, however often it runs, whatever the log
// is called after rotation and whether it was compressed since.
#include <cstdint>
#include <string>

#include "tools/stats/stats_store.h"

namespace norr::stats {

struct IngestResult {
  bool ok = true;
  std::string message;  // why the log was not read (ok false), or a warning
  int64_t added = 0;
  int64_t malformed = 0;
};

// A log is known by the MD5 of its first line (the time stamp to the millisecond makes it
// unique): the identity of an empty log, or one whose first line is still being written, is
// empty.
std::string LogIdentity(const std::string& firstLine);

IngestResult IngestLog(StatsStore& store, const std::string& path);

}  // namespace norr::stats
