#pragma once
// Bar charts as inline SVG: no script, no external resource, readable without hovering.
#include <cstdint>
#include <string>
#include <vector>

namespace norr::stats {

struct ChartBar {
  std::string label;
  int64_t value = 0;
};

struct BarChart {
  std::string title;  // the SVG's accessible title; the page shows its own heading
  std::vector<ChartBar> bars;
  std::string color = "#3b78c4";
  int width = 760;
  int height = 230;
};

// The top of the value axis: five steps of 1, 2, 3 or 5 times a power of ten
// (0 -> 5, 7 -> 10, 13 -> 15, 230 -> 250, 4100 -> 5000).
int64_t NiceAxisMax(int64_t largest);

// Every n-th category label is printed so that labels of that length do not overlap.
size_t LabelStride(size_t barCount, size_t longestLabel, double plotWidth);

// A chart with no bars says so instead of drawing an empty frame.
std::string RenderBarChartSvg(const BarChart& chart);

}  // namespace norr::stats
