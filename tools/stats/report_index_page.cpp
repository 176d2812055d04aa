/*
 * Builds the index page's HTML from figures computed beforehand: a row of totals, a table of games
 * with their versions, the pixel chart and the logs read. RenderIndexPage adds up the totals and
 * joins the sections in page order; GamesTable strings together the rows GameRows makes for each
 * game. Nothing is loaded or saved here, so the page depends only on the arguments.
 */
#include "tools/stats/calendar.h"
#include "tools/stats/html_parts.h"
#include "tools/stats/report_html.h"
#include "tools/stats/report_labels.h"
#include "tools/stats/report_sections.h"

namespace norr::stats {
namespace {

// These seven cells stand in the order of GamesTable's columns from finished to machines. GameRows
// puts three cells before them and one after, 3 + 7 + 1 = 11, so a cell added here needs a heading
// and an alignment flag there.
std::vector<std::string> SummaryCells(const EventTotals& t) {
  return {Count(t.finished),       Count(t.started),
          Count(t.paused),         Count(t.problems),
          Count(t.identityErrors), Count(t.hallInstalled) + " / " + Count(t.hallPresent),
          Count(t.machines)};
}

// Gives one row for the game as a whole, then one per version in the summary's order; a game
// without versions still gets its first row.
std::vector<TableRow> GameRows(const GameSummary& game, int64_t offsetMs) {
  std::vector<TableRow> rows;
  // The empty version with allVersions true must match the call WriteReport names this page by, or
  // the link leads nowhere.
  TableRow head{{Link(PageFileName(game.game, "", true), GameLabel(game.game)),
                 Escaped(PathsText(game.sitePaths)), Escaped("全部 / all")},
                true,
                true};
  for (const std::string& cell : SummaryCells(game.totals)) head.cells.push_back(Escaped(cell));
  head.cells.push_back(Escaped(FormatTime(game.totals.lastMs, offsetMs)));
  rows.push_back(head);
  for (const VersionSummary& version : game.versions) {
    // Game and address stay blank because the game's first row gives them. The file name takes the
    // raw version even when it is empty; only the visible text becomes "(none)".
    TableRow row{{"", "",
                  Link(PageFileName(game.game, version.version, false),
                       version.version.empty() ? "(none)" : version.version)},
                 true,
                 false};
    for (const std::string& cell : SummaryCells(version.totals)) row.cells.push_back(Escaped(cell));
    row.cells.push_back(Escaped(FormatTime(version.totals.lastMs, offsetMs)));
    rows.push_back(row);
  }
  return rows;
}

std::string GamesTable(const std::vector<GameSummary>& games, int64_t offsetMs) {
  std::vector<TableRow> rows;
  for (const GameSummary& game : games) {
    const std::vector<TableRow> gameRows = GameRows(game, offsetMs);
    rows.insert(rows.end(), gameRows.begin(), gameRows.end());
  }
  return Table({"游戏\ngame", "统计地址\nreported to", "下载器版本\nversion", "完成\nfinished",
                "开始\nstarted", "暂停\npaused", "问题\nproblems", "身份错误\nid errors",
                "大厅 装/已有\nhall new/had", "机器\nmachines", "最后\nlast seen"},
               {false, false, false, true, true, true, true, true, true, true, true}, rows);
}

std::string LogsTable(const SiteData& site) {
  std::vector<TableRow> rows;
  for (const LogSummary& log : site.logs) {
    rows.push_back({{log.path, Count(log.lines), Count(log.malformed)}});
  }
  return Table({"日志 / log (last read as)", "行 / lines", "格式错误 / malformed"},
               {false, true, true}, rows);
}

}  // namespace

std::string RenderIndexPage(const std::vector<GameSummary>& games, const SiteData& site,
                            int64_t generatedMs) {
  // Only the fields the figure row shows are summed, the others stay 0. Distinct machines could
  // not be added up this way, since one machine may count under several games.
  EventTotals all;
  for (const GameSummary& game : games) {
    all.finished += game.totals.finished;
    all.started += game.totals.started;
    all.identityErrors += game.totals.identityErrors;
  }
  int64_t lines = 0, malformed = 0;
  for (const LogSummary& log : site.logs) {
    lines += log.lines;
    malformed += log.malformed;
  }
  // The hall figure is the site-wide pixel count, which is kept apart from the games and so is not
  // in the sums above.
  std::string body = FigureRow({{"游戏 / games", Count(static_cast<int64_t>(games.size())), ""},
                                {"下载完成 / finished", Count(all.finished), ""},
                                {"开始下载 / started", Count(all.started), ""},
                                {"身份错误 / identity errors", Count(all.identityErrors), ""},
                                {"拒装大厅 / hall declined", Count(site.pixels), "pixel"}});
  body += Section(
      "游戏 / Games",
      "点击游戏或版本查看详情 / a game or version opens its page; 大厅 = setupbox "
      "from=1 / from=0",
      games.empty() ? "<p class=\"note\">无数据 / no data</p>" : GamesTable(games, site.offsetMs));
  body += PixelSection(site);
  body += Section("日志 / Logs read",
                  Count(lines) + " lines, " + Count(malformed) + " malformed (skipped), " +
                      Count(site.unknownRequests) + " other requests",
                  LogsTable(site));
  return HtmlPage("下载统计 / Download statistics", Subtitle(site, generatedMs, ""), body);
}

}  // namespace norr::stats
