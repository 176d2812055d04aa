#pragma once
// The statistics database: every request read from the logs, and how far each log was read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/stats/log_line.h"
#include "tools/stats/sqlite_db.h"
#include "tools/stats/stats_event.h"

namespace norr::stats {

// How far a log was read. A log is known by its first line, whatever it is called now.
struct LogProgress {
  int64_t id = 0;  // 0 until stored
  std::string identity;
  std::string path;          // where it was read last
  uint64_t position = 0;     // uncompressed bytes read, always whole lines
  uint64_t checkOffset = 0;  // the last line read starts here...
  std::string checkDigest;   // ...and has this MD5: the file must still hold it
  int64_t lines = 0;
  int64_t malformed = 0;
};

class StatsStore {
 public:
  explicit StatsStore(const std::string& path);

  Database& Db() { return m_db; }

  std::optional<LogProgress> FindLog(const std::string& identity);
  // A new log gets its id.
  void SaveLog(LogProgress* pProgress);

  // Both ignore a line already stored at that place of that log.
  void AddRequest(int64_t logId, uint64_t lineOffset, const LogLine& line, const StatsEvent& event);
  void AddMalformed(int64_t logId, uint64_t lineOffset, const std::string& text);

  // Requests before the last keepDays days (of the zone offsetMs ahead of UTC, counted back
  // from the newest request) become daily totals of equal ones, without their machine ids;
  // how many raw rows went. keepDays 0 keeps everything raw.
  int64_t FoldOlderThan(int64_t keepDays, int64_t offsetMs);

 private:
  void CreateSchema();

  Database m_db;
  std::unique_ptr<Statement> m_insertRequest;
  std::unique_ptr<Statement> m_insertMalformed;
};

}  // namespace norr::stats
