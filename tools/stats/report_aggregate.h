#pragma once
// The report's figures, summed from the stored requests in one pass.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/stats/report_model.h"

namespace norr::stats {

class ReportAggregate {
 public:
  // Days are counted in a zone offsetMs ahead of UTC.
  explicit ReportAggregate(int64_t offsetMs);
  ~ReportAggregate();
  ReportAggregate(const ReportAggregate&) = delete;
  ReportAggregate& operator=(const ReportAggregate&) = delete;

  void Add(const RequestRow& row);

  // Games with the most finished downloads first, each with its versions by name.
  std::vector<GameSummary> Games() const;
  // The page of one version, or of all versions; an empty page for what was never seen.
  PageData Page(const std::string& game, const std::string& version, bool allVersions) const;
  // Everything but the logs, which the database knows.
  SiteData Site() const;

 private:
  struct PageSums;
  struct GameSums;

  int64_t m_offsetMs;
  std::map<std::string, std::unique_ptr<GameSums>> m_games;
  std::map<int64_t, int64_t> m_pixelsPerDay;
  int64_t m_pixels = 0;
  int64_t m_unknown = 0;
  bool m_any = false;
  int64_t m_firstDay = 0;
  int64_t m_lastDay = 0;
};

}  // namespace norr::stats
