/*
 * Turns the database into a folder of HTML pages: it loads the aggregate, writes the pages of each
 * game, then the index, and last deletes leftover game pages. Each page goes through
 * WriteFileReplacing, and the names written are collected so that RemoveStalePages can tell
 * current from old. The first failed write ends the run, so nothing is deleted unless the index is
 * in place.
 */
#include "tools/stats/report_writer.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "tools/stats/report_html.h"
#include "tools/stats/report_labels.h"
#include "tools/stats/report_query.h"

namespace fs = std::filesystem;

namespace norr::stats {
namespace {

bool WriteFileReplacing(const fs::path& path, const std::string& content, std::string* pError) {
  // The temporary file sits in the same folder, so the rename stays within one file system.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so the test below also catches a disk that filled up only then.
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
    // The message has been built by now, so error can be reused here.
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

// A game's pages from an earlier run that this one did not write: its requests now count for
// another game, and nothing links them any more.
void RemoveStalePages(const fs::path& dir, const std::set<std::string>& written) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Both tests must hold: "index.html" fails the first and "game-x.html.tmp" the second, so
    // neither is removed.
    const bool gamePage = name.rfind("game-", 0) == 0 && it->path().extension() == ".html";
    if (gamePage && written.count(name) == 0) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

ReportResult WriteReport(Database& db, const std::string& dir, int64_t offsetMs,
                         int64_t generatedMs, const ReportLimits& limits, int64_t rawDays) {
  ReportResult result;
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return {false, "cannot create " + dir + ": " + error.message(), 0};
  const std::unique_ptr<ReportAggregate> loaded = LoadReport(db, offsetMs, limits);
  const ReportAggregate& aggregate = *loaded;
  SiteData site = LoadSite(db, aggregate);
  site.rawDays = rawDays;
  const std::vector<GameSummary> games = aggregate.Games();
  std::set<std::string> written;
  for (const GameSummary& game : games) {
    const auto writePage = [&](const std::string& version, bool allVersions) {
      const PageData page = aggregate.Page(game.game, version, allVersions);
      const std::string name = PageFileName(game.game, version, allVersions);
      if (!WriteFileReplacing(fs::path(dir) / name, RenderGamePage(page, games, site, generatedMs),
                              &result.message)) {
        return false;
      }
      written.insert(name);
      ++result.pages;
      return true;
    };
    // The flag, not the empty string, marks the page over all versions, so a version that is
    // itself empty stays distinct.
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
  // Until the new index was in place, the old one could still link to these pages. A removal that
  // fails does not change the result.
  RemoveStalePages(dir, written);
  return result;
}

}  // namespace norr::stats
