#pragma once
// Reads the report's figures from the statistics database.
#include <cstdint>
#include <memory>

#include "tools/stats/report_aggregate.h"
#include "tools/stats/sqlite_db.h"

namespace norr::stats {

// Every stored request and daily total, once to choose what is shown and once into the
// aggregate.
std::unique_ptr<ReportAggregate> LoadReport(Database& db, int64_t offsetMs, const ReportLimits& limits);

// The site's figures with the logs read.
SiteData LoadSite(Database& db, const ReportAggregate& aggregate);

}  // namespace norr::stats
