#pragma once
// The report's pages: an index of the games, and one page per game and downloader version.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/stats/report_model.h"

namespace norr::stats {

std::string RenderIndexPage(const std::vector<GameSummary>& games, const SiteData& site,
                            int64_t generatedMs);

// `game` lists the other versions the page links to.
std::string RenderGamePage(const PageData& page, const GameSummary& game, const SiteData& site,
                           int64_t generatedMs);

}  // namespace norr::stats
