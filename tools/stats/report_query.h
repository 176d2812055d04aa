#pragma once
// Reads the report's figures from the statistics database.
#include <cstdint>

#include "tools/stats/report_aggregate.h"
#include "tools/stats/sqlite_db.h"

namespace norr::stats {

// Every stored request, once, into the aggregate.
void LoadRequests(Database& db, ReportAggregate* pAggregate);

// The site's figures with the logs read.
SiteData LoadSite(Database& db, const ReportAggregate& aggregate);

}  // namespace norr::stats
