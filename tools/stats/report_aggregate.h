#pragma once
// The report's figures, summed from the stored requests in one pass. What the selection does
// not show is summed under kOtherLabel, so memory and pages stay within the limits.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/stats/report_model.h"
#include "tools/stats/report_selection.h"

namespace norr::stats {

class ReportAggregate {
 public:
  // Days are counted in a zone offsetMs ahead of UTC. Without `shown`, everything is shown.
  explicit ReportAggregate(int64_t offsetMs, ShownKeys shown = {}, ReportLimits limits = {});
  ~ReportAggregate();
  ReportAggregate(const ReportAggregate&) = delete;
  ReportAggregate& operator=(const ReportAggregate&) = delete;

  void Add(const RequestRow& row);

  // Games with the most finished downloads first (the others last), each with its versions by
  // name (the others last).
  std::vector<GameSummary> Games() const;
  // The page of one version, or of all versions; an empty page for what was never seen.
  PageData Page(const std::string& game, const std::string& version, bool allVersions) const;
  // Everything but the logs, which the database knows.
  SiteData Site() const;

 private:
  struct PageSums;
  struct GameSums;
  const std::string& Shown(const std::map<std::string, std::set<std::string>>& chosen,
                           const std::string& game, const std::string& value) const;

  int64_t m_offsetMs;
  ShownKeys m_shown;
  ReportLimits m_limits;
  std::map<std::string, std::unique_ptr<GameSums>> m_games;
  std::map<int64_t, int64_t> m_pixelsPerDay;
  int64_t m_pixels = 0;
  int64_t m_unknown = 0;
  bool m_any = false;
  int64_t m_firstDay = 0;
  int64_t m_lastDay = 0;
};

}  // namespace norr::stats
