#pragma once
// Buckets of the report's distributions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norr::stats {

// [low, high); the last bucket of a scale has no upper end.
struct Bucket {
  int64_t low;
  int64_t high;
  std::string label;
};

std::vector<Bucket> MinuteBuckets();   // download minutes: fine at first, hours later
std::vector<Bucket> SizeBuckets();     // KiB, doubling from 1 MiB to 4 TiB
std::vector<Bucket> PercentBuckets();  // 0-9 ... 90-99, 100

// Index of the bucket holding the value; values below the first bucket fall into it.
size_t BucketIndex(const std::vector<Bucket>& buckets, int64_t value);

// (value, count) pairs summed per bucket.
std::vector<int64_t> CountIntoBuckets(const std::vector<Bucket>& buckets,
                                      const std::vector<std::pair<int64_t, int64_t>>& valueCounts);

// [first, last] of the buckets with a count, so a chart shows no empty tails; (0, 0) when
// everything is empty.
std::pair<size_t, size_t> OccupiedRange(const std::vector<int64_t>& counts);

}  // namespace norr::stats
