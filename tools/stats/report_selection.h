#pragma once
// Which games, versions, statistics paths and error tags get a place of their own in the
// report: the most frequent ones, chosen in fixed memory in a first pass over the requests.
#include <map>
#include <set>
#include <string>

#include "tools/stats/report_model.h"
#include "tools/stats/top_counter.h"

namespace norr::stats {

struct ShownKeys {
  bool everything = true;  // no limits: every value is its own
  std::set<std::string> games;
  std::map<std::string, std::set<std::string>> versions, paths, errorTags;  // by game
};

class ReportSelection {
 public:
  explicit ReportSelection(const ReportLimits& limits);
  // Rows as the report sees them (attributed to their game); pixels and unknowns are ignored.
  void Add(const RequestRow& row);
  ShownKeys Choose() const;

 private:
  ReportLimits m_limits;
  TopCounter m_games, m_versions, m_paths, m_errorTags;  // the last three keyed "game\nvalue"
};

}  // namespace norr::stats
