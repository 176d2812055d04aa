#pragma once
// The most frequent keys of a stream in fixed memory (the Space-Saving algorithm): any key
// seen more than total/capacity times is kept, with a count too high by at most that much.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norr::stats {

class TopCounter {
 public:
  explicit TopCounter(size_t capacity) : m_capacity(capacity) {}

  void Add(const std::string& key, int64_t count = 1);

  // At most `limit` keys, the highest counts first (ties by key).
  std::vector<std::pair<std::string, int64_t>> Top(size_t limit) const;

  size_t size() const { return m_counts.size(); }

 private:
  size_t m_capacity;
  std::unordered_map<std::string, int64_t> m_counts;
  std::set<std::pair<int64_t, std::string>> m_byCount;  // lowest first
};

}  // namespace norr::stats
