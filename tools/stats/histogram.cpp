/*
 * Builds the scales for the report's distributions and counts weighted values into them. The
 * scales list buckets by ascending lower edge with an open last one, and BucketIndex depends on
 * that order. OccupiedRange then trims the counts to the part worth drawing.
 */
#include "tools/stats/histogram.h"

#include <limits>

namespace norr::stats {
namespace {

const int64_t kNoEnd = std::numeric_limits<int64_t>::max();

// Buckets from ascending lower edges; the labels go with them.
std::vector<Bucket> FromEdges(const std::vector<std::pair<int64_t, const char*>>& edges) {
  std::vector<Bucket> buckets;
  // Each bucket ends where the next begins, leaving no gaps: edges 3 and 5 make [3, 5), labelled
  // "3-4".
  for (size_t i = 0; i < edges.size(); ++i) {
    const int64_t high = i + 1 < edges.size() ? edges[i + 1].first : kNoEnd;
    buckets.push_back({edges[i].first, high, edges[i].second});
  }
  return buckets;
}

std::string SizeText(int64_t kib) {
  static const char* const kUnits[] = {"K", "M", "G", "T"};
  int unit = 0;
  // Divides only while nothing is lost: 2048 becomes "2M", but 1536 stays "1536K".
  while (kib >= 1024 && kib % 1024 == 0 && unit < 3) {
    kib /= 1024;
    ++unit;
  }
  return std::to_string(kib) + kUnits[unit];
}

}  // namespace

std::vector<Bucket> MinuteBuckets() {
  return FromEdges({{0, "0"},        {1, "1"},         {2, "2"},        {3, "3-4"},
                    {5, "5-9"},      {10, "10-14"},    {15, "15-19"},   {20, "20-29"},
                    {30, "30-44"},   {45, "45-59"},    {60, "1h-1.5h"}, {90, "1.5h-2h"},
                    {120, "2h-3h"},  {180, "3h-4h"},   {240, "4h-6h"},  {360, "6h-8h"},
                    {480, "8h-12h"}, {720, "12h-24h"}, {1440, "1d-2d"}, {2880, ">=2d"}});
}

std::vector<Bucket> SizeBuckets() {
  std::vector<Bucket> buckets = {{0, 1024, "<1M"}};
  for (int64_t low = 1024; low < (int64_t{1} << 32); low *= 2) {
    buckets.push_back({low, low * 2, SizeText(low) + "-" + SizeText(low * 2)});
  }
  // The last step is labelled "2T-4T"; opening its end keeps the largest values inside the scale.
  buckets.back().high = kNoEnd;  // the unsigned 32 bits end at 4 TiB
  return buckets;
}

std::vector<Bucket> PercentBuckets() {
  std::vector<Bucket> buckets;
  for (int64_t low = 0; low < 100; low += 10) {
    buckets.push_back({low, low + 10, std::to_string(low) + "-" + std::to_string(low + 9)});
  }
  buckets.push_back({100, kNoEnd, "100"});
  return buckets;
}

size_t BucketIndex(const std::vector<Bucket>& buckets, int64_t value) {
  // Searching from the top, the first lower edge not above the value decides; upper edges are not
  // consulted.
  for (size_t i = buckets.size(); i-- > 0;) {
    if (value >= buckets[i].low) return i;
  }
  return 0;
}

std::vector<int64_t> CountIntoBuckets(const std::vector<Bucket>& buckets,
                                      const std::vector<std::pair<int64_t, int64_t>>& valueCounts) {
  std::vector<int64_t> counts(buckets.size(), 0);
  // BucketIndex returns 0 even for an empty scale, which would index past the empty counts.
  if (buckets.empty()) return counts;
  for (const auto& [value, count] : valueCounts) counts[BucketIndex(buckets, value)] += count;
  return counts;
}

std::pair<size_t, size_t> OccupiedRange(const std::vector<int64_t>& counts) {
  size_t first = counts.size(), last = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    if (first == counts.size()) first = i;
    last = i;
  }
  // The same pair also results when only the first bucket is filled. Counts of 0, 3, 0, 2, 0 give
  // (1, 3).
  if (first == counts.size()) return {0, 0};
  return {first, last};
}

}  // namespace norr::stats
