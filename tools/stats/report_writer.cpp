#include "tools/stats/report_writer.h"

#include <filesystem>
#include <fstream>

#include "tools/stats/report_html.h"
#include "tools/stats/report_labels.h"
#include "tools/stats/report_query.h"

namespace fs = std::filesystem;

namespace norr::stats {
namespace {

bool WriteFileReplacing(const fs::path& path, const std::string& content, std::string* pError) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      *pError = "cannot write " + temporary.string();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    *pError = "cannot replace " + path.string() + ": " + error.message();
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace

ReportResult WriteReport(Database& db, const std::string& dir, int64_t offsetMs,
                         int64_t generatedMs) {
  ReportResult result;
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return {false, "cannot create " + dir + ": " + error.message(), 0};
  ReportAggregate aggregate(offsetMs);
  LoadRequests(db, &aggregate);
  const SiteData site = LoadSite(db, aggregate);
  const std::vector<GameSummary> games = aggregate.Games();
  for (const GameSummary& game : games) {
    const auto writePage = [&](const std::string& version, bool allVersions) {
      const PageData page = aggregate.Page(game.game, version, allVersions);
      if (!WriteFileReplacing(fs::path(dir) / PageFileName(game.game, version, allVersions),
                              RenderGamePage(page, games, site, generatedMs), &result.message)) {
        return false;
      }
      ++result.pages;
      return true;
    };
    if (!writePage("", true)) return {false, result.message, result.pages};
    for (const VersionSummary& version : game.versions) {
      if (!writePage(version.version, false)) return {false, result.message, result.pages};
    }
  }
  if (!WriteFileReplacing(fs::path(dir) / "index.html", RenderIndexPage(games, site, generatedMs),
                          &result.message)) {
    return {false, result.message, result.pages};
  }
  ++result.pages;
  return result;
}

}  // namespace norr::stats
