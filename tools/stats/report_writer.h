#pragma once
// Writes the HTML report of the database into a folder.
#include <cstdint>
#include <string>

#include "tools/stats/report_model.h"
#include "tools/stats/sqlite_db.h"

namespace norr::stats {

struct ReportResult {
  bool ok = true;
  std::string message;
  int pages = 0;
};

// Each page is written beside its place and renamed over it, and the index comes last, so a
// reader never meets half a page and the index links only pages that exist. Game pages this
// run did not write go after the index. At most (limits.games + 1) * (limits.versions + 2) + 1
// pages, each of a size the limits bound. rawDays: how far back requests are kept raw.
ReportResult WriteReport(Database& db, const std::string& dir, int64_t offsetMs,
                         int64_t generatedMs, const ReportLimits& limits = {}, int64_t rawDays = 0);

}  // namespace norr::stats
