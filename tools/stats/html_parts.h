#pragma once
// Building blocks of the report's pages: the frame with its style sheet, headline figures
// and tables. Every text handed in is escaped here.
#include <cstdint>
#include <string>
#include <vector>

namespace norr::stats {

// A whole document: title, a line under the heading, then the body (already HTML).
std::string HtmlPage(const std::string& title, const std::string& subtitle,
                     const std::string& bodyHtml);

struct Figure {
  std::string label;
  std::string value;
  std::string note;  // optional small print under the value
};
std::string FigureRow(const std::vector<Figure>& figures);

// A section with a heading, an optional note and its content (already HTML).
std::string Section(const std::string& heading, const std::string& note,
                    const std::string& contentHtml);

// A table of text cells; columns flagged numeric are right-aligned, a "\n" in a heading breaks
// it. Cells are escaped unless a row holds ready HTML (links).
struct TableRow {
  std::vector<std::string> cells;
  bool cellsAreHtml = false;
  bool emphasized = false;
};
std::string Table(const std::vector<std::string>& headings, const std::vector<bool>& numeric,
                  const std::vector<TableRow>& rows);

std::string Link(const std::string& href, const std::string& text);
std::string Escaped(const std::string& text);

// 1234567 -> "1,234,567".
std::string Count(int64_t value);
// "42.5%", or "-" without a whole.
std::string Percent(int64_t part, int64_t whole);

}  // namespace norr::stats
