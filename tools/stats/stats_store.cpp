/*
 * Keeps in SQLite what was read from the logs: raw requests, malformed lines, the position reached
 * in each log, and daily counts that replace old requests. The constructor creates the tables
 * before it prepares the two inserts, which could not be compiled without them. A new log needs
 * SaveLog before its lines are added, since that call gives the id their rows carry. FoldOlderThan
 * later moves whole days from requests to daily_totals.
 */
#include "tools/stats/stats_store.h"

#include <sqlite3.h>

namespace norr::stats {
namespace {

// CreateSchema stores this in the file and refuses a file with a higher number.
const int kSchemaVersion = 2;  // 2: daily_totals

// Runs at each opening, so IF NOT EXISTS is needed throughout. It adds a table that an older file
// lacks but does not alter the columns of one that exists. The UNIQUE rules are what INSERT OR
// IGNORE relies on to skip a line already stored. Numbers that may be absent allow NULL, which
// keeps "not reported" apart from 0.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS log_files(
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE,
  path TEXT NOT NULL,
  position INTEGER NOT NULL,
  check_offset INTEGER NOT NULL,
  check_digest TEXT NOT NULL,
  lines INTEGER NOT NULL,
  malformed INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS requests(
  id INTEGER PRIMARY KEY,
  log_id INTEGER NOT NULL REFERENCES log_files(id),
  line_offset INTEGER NOT NULL,
  time_ms INTEGER NOT NULL,
  client TEXT NOT NULL,
  status INTEGER NOT NULL,
  kind TEXT NOT NULL,
  game TEXT NOT NULL,
  site_path TEXT NOT NULL,
  version TEXT NOT NULL,
  machine TEXT NOT NULL,
  percent INTEGER,
  size_kib INTEGER,
  minutes INTEGER,
  bytes_done INTEGER,
  setup_from INTEGER,
  os_tag TEXT NOT NULL,
  error_tag TEXT NOT NULL,
  file_md5 TEXT NOT NULL,
  uri TEXT NOT NULL,
  UNIQUE(log_id, line_offset));
CREATE TABLE IF NOT EXISTS daily_totals(
  day_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  game TEXT NOT NULL,
  site_path TEXT NOT NULL,
  version TEXT NOT NULL,
  percent INTEGER,
  size_kib INTEGER,
  minutes INTEGER,
  setup_from INTEGER,
  os_tag TEXT NOT NULL,
  error_tag TEXT NOT NULL,
  count INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS malformed_lines(
  log_id INTEGER NOT NULL REFERENCES log_files(id),
  line_offset INTEGER NOT NULL,
  text TEXT NOT NULL,
  UNIQUE(log_id, line_offset));
)sql";

}  // namespace

// m_db is declared before the statements, so it is opened before them and closed after they are
// finalized.
StatsStore::StatsStore(const std::string& path) : m_db(path) {
  CreateSchema();
  m_insertRequest = std::make_unique<Statement>(
      m_db.Handle(),
      "INSERT OR IGNORE INTO requests(log_id, line_offset, time_ms, client, status, kind,"
      " game, site_path, version, machine, percent, size_kib, minutes, bytes_done, setup_from,"
      " os_tag, error_tag, file_md5, uri)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
      " ?19)");
  m_insertMalformed = std::make_unique<Statement>(
      m_db.Handle(),
      "INSERT OR IGNORE INTO malformed_lines(log_id, line_offset, text) VALUES(?1, ?2, ?3)");
}

void StatsStore::CreateSchema() {
  Statement version(m_db.Handle(), "PRAGMA user_version");
  version.Step();
  // A new file has user_version 0 and so passes the check below.
  const int64_t found = version.Int(0);
  version.Reset();
  if (found > kSchemaVersion) {
    throw SqliteError("the database was written by a newer norr-stats (schema " +
                      std::to_string(found) + ")");
  }
  // Tables and version number are committed together; if either step throws, the file keeps its
  // old number and tables.
  Transaction transaction(m_db);
  m_db.Exec(kSchema);
  m_db.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  transaction.Commit();
}

std::optional<LogProgress> StatsStore::FindLog(const std::string& identity) {
  Statement query(m_db.Handle(),
                  "SELECT path, position, check_offset, check_digest, lines, malformed, id"
                  " FROM log_files WHERE identity = ?1");
  query.Bind(1, identity);
  if (!query.Step()) return std::nullopt;
  LogProgress progress;
  progress.identity = identity;
  progress.path = query.Text(0);
  // SQLite integers are signed 64-bit, so offsets are cast to int64_t when stored and back here.
  progress.position = static_cast<uint64_t>(query.Int(1));
  progress.checkOffset = static_cast<uint64_t>(query.Int(2));
  progress.checkDigest = query.Text(3);
  progress.lines = query.Int(4);
  progress.malformed = query.Int(5);
  progress.id = query.Int(6);
  return progress;
}

void StatsStore::SaveLog(LogProgress* pProgress) {
  const LogProgress& p = *pProgress;
  // Both texts give ?1 to ?6 the same meaning, so these are bound once for either. Only the insert
  // uses ?7 and only the update uses ?8. The identity is not updated, as it is what the log is
  // found by.
  Statement save(m_db.Handle(),
                 p.id == 0 ? "INSERT INTO log_files(path, position, check_offset, check_digest,"
                             " lines, malformed, identity) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                           : "UPDATE log_files SET path = ?1, position = ?2, check_offset = ?3,"
                             " check_digest = ?4, lines = ?5, malformed = ?6 WHERE id = ?8");
  save.Bind(1, p.path)
      .Bind(2, static_cast<int64_t>(p.position))
      .Bind(3, static_cast<int64_t>(p.checkOffset))
      .Bind(4, p.checkDigest)
      .Bind(5, p.lines)
      .Bind(6, p.malformed);
  if (p.id == 0) {
    save.Bind(7, p.identity);
  } else {
    save.Bind(8, p.id);
  }
  save.Run();
  // The id column is the rowid. SQLite remembers just the latest insert of the connection, so this
  // must be read before another row is inserted.
  if (p.id == 0) pProgress->id = sqlite3_last_insert_rowid(m_db.Handle());
}

void StatsStore::AddRequest(int64_t logId, uint64_t lineOffset, const LogLine& line,
                            const StatsEvent& event) {
  // All 19 parameters are bound for each line, absent optionals included, so no value of an
  // earlier line can carry over. No transaction is opened here: outside one of the caller's, each
  // insert commits by itself.
  Statement& insert = *m_insertRequest;
  insert.Bind(1, logId)
      .Bind(2, static_cast<int64_t>(lineOffset))
      .Bind(3, line.timeMs)
      .Bind(4, line.client)
      .Bind(5, int64_t{line.status})
      .Bind(6, std::string(EventKindName(event.kind)))
      .Bind(7, event.game)
      .Bind(8, event.sitePath)
      .Bind(9, event.version)
      .Bind(10, event.machine)
      .Bind(11, event.percent)
      .Bind(12, event.sizeKib)
      .Bind(13, event.minutes)
      .Bind(14, event.bytesDone)
      .Bind(15, event.setupFrom)
      .Bind(16, event.osTag)
      .Bind(17, event.errorTag)
      .Bind(18, event.fileMd5)
      .Bind(19, line.uri);
  insert.Run();
}

int64_t StatsStore::FoldOlderThan(int64_t keepDays, int64_t offsetMs) {
  if (keepDays <= 0) return 0;
  // Copying and deleting share one transaction, so a failure between them can't leave requests
  // counted twice or lost.
  Transaction transaction(m_db);
  Statement newest(m_db.Handle(), "SELECT MAX(time_ms) FROM requests");
  // MAX over an empty table still yields one row, holding NULL, so the IsNull test is what detects
  // that there are no requests.
  if (!newest.Step() || newest.IsNull(0)) return 0;
  const int64_t kDayMs = 86400000;
  // Whole days of the report's zone: the day the newest request fell on and keepDays-1 before.
  const int64_t newestDay = (newest.Int(0) + offsetMs) / kDayMs;
  // With keepDays 2, offset 0 and the newest request on day 10, the cutoff is the start of day 9,
  // so days 9 and 10 stay raw. An offset of +08:00 moves it eight hours earlier in UTC, to that
  // zone's midnight.
  const int64_t cutoff = (newestDay - keepDays + 1) * kDayMs - offsetMs;
  newest.Reset();
  // Integer division finds the start of the day in the zone: with ?2 = 28800000, time 60000000
  // becomes 88800000, is cut to 86400000 and is stored as 57600000. GROUP BY treats NULLs as
  // equal, so requests lacking a value still fall together. A later fold of the same day adds rows
  // and does not raise existing counts, so readers must sum count.
  Statement fold(m_db.Handle(),
                 "INSERT INTO daily_totals(day_ms, kind, game, site_path, version, percent,"
                 " size_kib, minutes, setup_from, os_tag, error_tag, count)"
                 " SELECT (time_ms + ?2) / 86400000 * 86400000 - ?2, kind, game, site_path,"
                 " version, percent, size_kib, minutes, setup_from, os_tag, error_tag, COUNT(*)"
                 " FROM requests WHERE time_ms < ?1"
                 " GROUP BY 1, kind, game, site_path, version, percent, size_kib, minutes,"
                 " setup_from, os_tag, error_tag");
  fold.Bind(1, cutoff).Bind(2, offsetMs);
  fold.Run();
  // The same cutoff as in the copy, so exactly the rows counted there are deleted. Their places
  // leave the UNIQUE rule with them, which then no longer recognises these lines.
  Statement drop(m_db.Handle(), "DELETE FROM requests WHERE time_ms < ?1");
  drop.Bind(1, cutoff);
  drop.Run();
  // Gives the rows of the latest change, the DELETE, so it must be read before another statement
  // changes rows. The result is raw requests, not the daily rows made from them.
  const int64_t folded = sqlite3_changes(m_db.Handle());
  transaction.Commit();
  return folded;
}

// These lines have a table of their own, which folding does not touch.
void StatsStore::AddMalformed(int64_t logId, uint64_t lineOffset, const std::string& text) {
  m_insertMalformed->Bind(1, logId).Bind(2, static_cast<int64_t>(lineOffset)).Bind(3, text);
  m_insertMalformed->Run();
}

}  // namespace norr::stats
