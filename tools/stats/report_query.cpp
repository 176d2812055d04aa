/*
 * Moves the stored requests and the list of logs from the database into the report's structures.
 * LoadRequests goes over the requests table twice: first to learn which games each path carries,
 * then to hand every row to the aggregate. LoadSite takes its figures from that aggregate, so it
 * has to run after LoadRequests.
 */
#include "tools/stats/report_query.h"

#include "tools/stats/game_attribution.h"

namespace norr::stats {
namespace {

// Keeps a NULL column apart from a stored 0, which Int alone would not do.
std::optional<int64_t> OptionalInt(const Statement& row, int column) {
  return row.IsNull(column) ? std::nullopt : std::optional<int64_t>(row.Int(column));
}

// Which GUIDs each statistics path carries, from every stored request: a line read later can
// bring a path its GUID, or a second one.
GameAttribution LoadAttribution(Database& db) {
  GameAttribution attribution;
  Statement pairs(db.Handle(),
                  "SELECT DISTINCT site_path, game FROM requests WHERE kind IN"
                  " ('setupbox', 'dlsuccess', 'uuiderror', 'started', 'paused', 'problem')");
  while (pairs.Step()) attribution.See(pairs.Text(0), pairs.Text(1));
  return attribution;
}

}  // namespace

void LoadRequests(Database& db, ReportAggregate* pAggregate) {
  // The attribution must be complete before the first row is added, because a path's GUID may
  // stand in a later row.
  const GameAttribution attribution = LoadAttribution(db);
  Statement query(db.Handle(),
                  "SELECT time_ms, kind, game, site_path, version, machine, percent, size_kib,"
                  " minutes, setup_from, os_tag, error_tag FROM requests");
  // One row object is reused for the whole loop, so each field has to be assigned on every pass or
  // it would keep the previous request's value. The column numbers follow the SELECT list.
  RequestRow row;
  while (query.Step()) {
    row.timeMs = query.Int(0);
    row.kind = query.Text(1);
    row.sitePath = query.Text(3);
    row.game = attribution.GameFor(row.sitePath, query.Text(2));
    row.version = query.Text(4);
    row.machine = query.Text(5);
    row.percent = OptionalInt(query, 6);
    row.sizeKib = OptionalInt(query, 7);
    row.minutes = OptionalInt(query, 8);
    row.setupFrom = OptionalInt(query, 9);
    row.osTag = query.Text(10);
    row.errorTag = query.Text(11);
    pAggregate->Add(row);
  }
}

SiteData LoadSite(Database& db, const ReportAggregate& aggregate) {
  SiteData site = aggregate.Site();
  Statement logs(db.Handle(), "SELECT path, lines, malformed FROM log_files ORDER BY path");
  while (logs.Step()) site.logs.push_back({logs.Text(0), logs.Int(1), logs.Int(2)});
  return site;
}

}  // namespace norr::stats
