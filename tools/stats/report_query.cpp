/*
 * Reads the stored requests into a ReportAggregate and adds the log list to the site's figures.
 * LoadReport reads the request tables three times in one transaction: to learn which game each
 * statistics path belongs to, to select what is shown, and to sum. LoadSite takes the aggregate
 * that LoadReport returned and runs its own query outside that transaction.
 */
#include "tools/stats/report_query.h"

#include "tools/stats/game_attribution.h"

namespace norr::stats {
namespace {

// Keep in step with IsGameKind in report_aggregate.cpp: a kind missing here would be summed for a
// game without counting towards the attribution.
const char kGameKinds[] = "('setupbox', 'dlsuccess', 'uuiderror', 'started', 'paused', 'problem')";

// NULL must not turn into 0, since a percent of 0 means a fresh start and a from of 0 an installed
// game hall.
std::optional<int64_t> OptionalInt(const Statement& row, int column) {
  return row.IsNull(column) ? std::nullopt : std::optional<int64_t>(row.Int(column));
}

// How many requests of each game each statistics path carries, raw and folded: a line read
// later can change which GUID has most of a path.
GameAttribution LoadAttribution(Database& db) {
  // UNION ALL matters: with 5 raw and 5 folded requests for the same path and game, a plain UNION
  // would merge the two equal rows and yield 5 instead of 10.
  GameAttribution attribution;
  Statement pairs(db.Handle(),
                  std::string("SELECT site_path, game, SUM(n) FROM ("
                              " SELECT site_path, game, COUNT(*) AS n FROM requests WHERE kind IN ") +
                      kGameKinds +
                      " GROUP BY 1, 2 UNION ALL"
                      " SELECT site_path, game, SUM(count) FROM daily_totals WHERE kind IN " +
                      kGameKinds + " GROUP BY 1, 2) GROUP BY 1, 2");
  while (pairs.Step()) attribution.See(pairs.Text(0), pairs.Text(1), pairs.Int(2));
  return attribution;
}

// Columns are read by position, so both SELECTs must list them in the same order. Folded rows have
// an empty machine and add nothing to the machine estimate. One row object is reused, so onRow
// must copy what it keeps.
template <typename OnRow>
void ForEachRow(Database& db, const GameAttribution& attribution, OnRow onRow) {
  Statement query(db.Handle(),
                  "SELECT 1, time_ms, kind, game, site_path, version, machine, percent, size_kib,"
                  " minutes, setup_from, os_tag, error_tag FROM requests UNION ALL"
                  " SELECT count, day_ms, kind, game, site_path, version, '', percent, size_kib,"
                  " minutes, setup_from, os_tag, error_tag FROM daily_totals");
  RequestRow row;
  while (query.Step()) {
    row.count = query.Int(0);
    row.timeMs = query.Int(1);
    row.kind = query.Text(2);
    row.sitePath = query.Text(4);
    // Needs the sitePath set just above.
    row.game = attribution.GameFor(row.sitePath, query.Text(3));
    row.version = query.Text(5);
    row.machine = query.Text(6);
    row.percent = OptionalInt(query, 7);
    row.sizeKib = OptionalInt(query, 8);
    row.minutes = OptionalInt(query, 9);
    row.setupFrom = OptionalInt(query, 10);
    row.osTag = query.Text(11);
    row.errorTag = query.Text(12);
    onRow(row);
  }
}

}  // namespace

std::unique_ptr<ReportAggregate> LoadReport(Database& db, int64_t offsetMs, const ReportLimits& limits) {
  Transaction snapshot(db);  // both passes read the same rows
  const GameAttribution attribution = LoadAttribution(db);
  ReportSelection selection(limits);
  ForEachRow(db, attribution, [&](const RequestRow& row) { selection.Add(row); });
  // Choose runs after the selection has seen every row, and the aggregate needs its result before
  // the first Add.
  auto aggregate = std::make_unique<ReportAggregate>(offsetMs, selection.Choose(), limits);
  ForEachRow(db, attribution, [&](const RequestRow& row) { aggregate->Add(row); });
  return aggregate;
}

SiteData LoadSite(Database& db, const ReportAggregate& aggregate) {
  SiteData site = aggregate.Site();
  Statement logs(db.Handle(), "SELECT path, lines, malformed FROM log_files ORDER BY path");
  while (logs.Step()) site.logs.push_back({logs.Text(0), logs.Int(1), logs.Int(2)});
  return site;
}

}  // namespace norr::stats
