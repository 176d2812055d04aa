/*
 * Draws a bar chart as one SVG string, built from top to bottom by appending elements.
 * RenderBarChartSvg first finds the largest value and the longest label, from which NiceAxisMax
 * sets the scale and LabelStride the spacing of the labels. The axis and grid are written before
 * the bars, so the bars are painted over them. Positions are in pixels of the chart's own width
 * and height, with y growing downwards.
 */
#include "tools/stats/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

// Margins around the plot: the left one holds the axis numbers, the bottom one the labels. The
// default 760 by 230 chart keeps a plot of 692 by 168.
const double kLeft = 56, kRight = 12, kTop = 18, kBottom = 44;
const double kCharWidth = 6.6;  // of the 11px label font, digits and latin letters
const int kGridLines = 5;
const double kWidestBar = 90;  // a lone bar stays a bar, not a block

// One decimal is enough for pixel positions. snprintf follows the C locale's decimal point, and
// SVG needs a dot, so a setlocale call that brings a comma would break the coordinates.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

// The content is escaped here, so callers pass it raw; anchor and cls go in as they are and must
// be plain names.
std::string Text(double x, double y, const std::string& anchor, const std::string& cls,
                 const std::string& content) {
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor + "\" class=\"" +
         cls + "\">" + HtmlEscape(content) + "</text>";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& cls) {
  return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
         Num(y2) + "\" class=\"" + cls + "\"/>";
}

std::string Header(const BarChart& chart) {
  const std::string w = std::to_string(chart.width), h = std::to_string(chart.height);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" + w + "\" height=\"" +
         h + "\" viewBox=\"0 0 " + w + " " + h + "\" role=\"img\"><title>" +
         HtmlEscape(chart.title) + "</title>";
}

std::string ValueAxis(const BarChart& chart, int64_t axisMax, double plotBottom,
                      double plotHeight) {
  std::string out;
  for (int i = 0; i <= kGridLines; ++i) {
    // Lines run from the bottom up. The division of axisMax below is exact because NiceAxisMax
    // returns a multiple of kGridLines: 250 gives 0, 50, 100, 150, 200 and 250.
    const double y = plotBottom - plotHeight * i / kGridLines;
    out += Line(kLeft, y, chart.width - kRight, y, i == 0 ? "axis" : "grid");
    out += Text(kLeft - 6, y + 4, "end", "tick", GroupDigits(axisMax * i / kGridLines));
  }
  return out;
}

}  // namespace

// Tries tops in rising order, 5, 10, 15, 25, then 50, 100, 150, 250 and so on, and takes the first
// that reaches the largest value: 230 passes 150 and stops at 250. The result is at least 5, so
// dividing by it is defined even when all values are 0.
int64_t NiceAxisMax(int64_t largest) {
  for (int64_t magnitude = 1;; magnitude *= 10) {
    for (int64_t digit : {1, 2, 3, 5}) {
      if (digit * magnitude * kGridLines >= largest) return digit * magnitude * kGridLines;
    }
  }
}

size_t LabelStride(size_t barCount, size_t longestLabel, double plotWidth) {
  if (barCount == 0 || plotWidth <= 0) return 1;
  // The 8 is a gap between labels. With 30 bars on 692 pixels and labels of 10 characters, a label
  // needs 74 and a slot has about 23.1, so every 4th label is printed.
  const double labelWidth = longestLabel * kCharWidth + 8;
  const double slot = plotWidth / barCount;
  return std::max<size_t>(1, static_cast<size_t>(std::ceil(labelWidth / slot)));
}

std::string RenderBarChartSvg(const BarChart& chart) {
  std::string out = Header(chart);
  const double plotWidth = chart.width - kLeft - kRight;
  const double plotHeight = chart.height - kTop - kBottom;
  const double plotBottom = kTop + plotHeight;
  // Must return before the slot width is computed, which divides by the number of bars.
  if (chart.bars.empty()) {
    out += Text(chart.width / 2.0, chart.height / 2.0, "middle", "empty", "无数据 / no data");
    return out + "</svg>";
  }
  int64_t largest = 0;
  size_t longestLabel = 0;
  for (const ChartBar& bar : chart.bars) {
    largest = std::max(largest, bar.value);
    // This counts UTF-8 bytes, not characters, so a label in Chinese counts three per character
    // and the labels are spaced further apart.
    longestLabel = std::max(longestLabel, bar.label.size());
  }
  const int64_t axisMax = NiceAxisMax(largest);
  out += ValueAxis(chart, axisMax, plotBottom, plotHeight);
  const double slot = plotWidth / chart.bars.size();
  const size_t stride = LabelStride(chart.bars.size(), longestLabel, plotWidth);
  // At the default width, values are printed above the bars for up to 31 bars; beyond that they
  // are left to each bar's title.
  const bool roomForValues = slot >= 22;
  for (size_t i = 0; i < chart.bars.size(); ++i) {
    const ChartBar& bar = chart.bars[i];
    // A negative value is drawn with no height, since SVG does not allow a negative one.
    const double height = bar.value <= 0 ? 0 : plotHeight * bar.value / axisMax;
    const double center = kLeft + slot * (i + 0.5);
    // About a quarter of the slot stays free between bars. The cap takes hold at five bars or
    // fewer at the default width: a slot of 138.4 would give 105, cut to 90.
    const double barWidth = std::min(slot * 0.76, kWidestBar);
    const double x = center - barWidth / 2;
    out += "<rect x=\"" + Num(x) + "\" y=\"" + Num(plotBottom - height) + "\" width=\"" +
           Num(barWidth) + "\" height=\"" + Num(height) + "\" fill=\"" + HtmlEscape(chart.color) +
           "\"><title>" + HtmlEscape(bar.label) + ": " + GroupDigits(bar.value) +
           "</title></rect>";
    if (roomForValues && bar.value > 0) {
      out += Text(center, plotBottom - height - 4, "middle", "value", GroupDigits(bar.value));
    }
    if (i % stride == 0) out += Text(center, plotBottom + 16, "middle", "tick", bar.label);
  }
  return out + "</svg>";
}

}  // namespace norr::stats
