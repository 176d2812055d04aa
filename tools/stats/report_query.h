#pragma once
// Reads the report's figures from the statistics database.
#include <string>
#include <vector>

#include "tools/stats/report_model.h"
#include "tools/stats/sqlite_db.h"

namespace norr::stats {

// Games with the most finished downloads first.
std::vector<GameSummary> LoadGames(Database& db);
// version is ignored when allVersions is set.
PageData LoadPage(Database& db, const std::string& game, const std::string& version,
                  bool allVersions, int64_t offsetMs);
SiteData LoadSite(Database& db, int64_t offsetMs);

}  // namespace norr::stats
