#pragma once
// The report's pages: an index of the games, and one page per game and downloader version.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/stats/report_model.h"

namespace norr::stats {

std::string RenderIndexPage(const std::vector<GameSummary>& games, const SiteData& site,
                            int64_t generatedMs);

// `games` (the index's list) gives the other versions the page links to, and the pages of
// its statistics paths: setupbox and uuiderror name no GUID and count there.
std::string RenderGamePage(const PageData& page, const std::vector<GameSummary>& games,
                           const SiteData& site, int64_t generatedMs);

}  // namespace norr::stats
