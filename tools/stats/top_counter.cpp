#include "tools/stats/top_counter.h"

#include <algorithm>

namespace norr::stats {

void TopCounter::Add(const std::string& key, int64_t count) {
  if (m_capacity == 0) return;
  auto found = m_counts.find(key);
  if (found != m_counts.end()) {
    m_byCount.erase({found->second, key});
    found->second += count;
    m_byCount.insert({found->second, key});
    return;
  }
  int64_t start = 0;
  if (m_counts.size() == m_capacity) {
    // The rarest key makes room; its count stays as the newcomer's possible error.
    const auto lowest = m_byCount.begin();
    start = lowest->first;
    m_counts.erase(lowest->second);
    m_byCount.erase(lowest);
  }
  m_counts.emplace(key, start + count);
  m_byCount.insert({start + count, key});
}

std::vector<std::pair<std::string, int64_t>> TopCounter::Top(size_t limit) const {
  std::vector<std::pair<std::string, int64_t>> top;
  for (auto it = m_byCount.rbegin(); it != m_byCount.rend() && top.size() < limit; ++it) {
    top.push_back({it->second, it->first});
  }
  // Equal counts come out by key, highest first: put them in ascending key order.
  for (size_t i = 0; i < top.size();) {
    size_t j = i;
    while (j < top.size() && top[j].second == top[i].second) ++j;
    std::reverse(top.begin() + static_cast<long>(i), top.begin() + static_cast<long>(j));
    i = j;
  }
  return top;
}

}  // namespace norr::stats
