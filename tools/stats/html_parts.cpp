/*
 * Assembles the report's HTML from small string builders that nest: cells and links go into
 * tables, tables into sections, sections into the page. Plain text such as titles, labels and
 * notes is escaped here, exactly once, while parameters holding finished markup are inserted as
 * they are. A caller therefore has to know which kind each argument is, since escaping twice would
 * show entities to the reader. The builders keep no state, so pieces can be made in any order.
 */
#include "tools/stats/html_parts.h"

#include <cstdio>

#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

// Embedded in the page, so the report needs no separate stylesheet. The class names are a contract
// with the markup: figures, figure, note, num, emph and scroll are written by the builders below,
// so renaming one means changing both sides.
const char kStyle[] = R"css(
*{box-sizing:border-box}
body{margin:0;background:#f3f5f8;color:#1d2733;
 font:14px/1.45 system-ui,"Noto Sans CJK SC","Microsoft YaHei","PingFang SC",sans-serif}
header{background:#1f3a5c;color:#fff;padding:18px 28px}
header h1{margin:0;font-size:21px;font-weight:600}
header p{margin:4px 0 0;color:#c4d3e6;font-size:13px}
header a{color:#fff}
main{max-width:1200px;margin:0 auto;padding:18px 28px 40px}
section{background:#fff;border:1px solid #dde3ea;border-radius:6px;padding:14px 18px;margin:0 0 16px}
section h2{margin:0 0 4px;font-size:16px;font-weight:600}
section p.note{margin:0 0 10px;color:#5f6f82;font-size:12.5px}
.figures{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:12px;margin:0 0 16px}
.figure{background:#fff;border:1px solid #dde3ea;border-radius:6px;padding:10px 14px}
.figure .label{color:#5f6f82;font-size:12.5px}
.figure .value{font-size:24px;font-weight:600;margin-top:2px}
.figure .small{color:#5f6f82;font-size:12px}
.pair{display:grid;grid-template-columns:1fr 1fr;gap:16px}
.pair section{margin:0 0 16px}
table{border-collapse:collapse;width:100%;font-size:13px}
th{text-align:left;color:#5f6f82;font-weight:600;border-bottom:2px solid #dde3ea;padding:5px 8px}
td{border-bottom:1px solid #edf0f4;padding:5px 8px}
tr.emph td{font-weight:600;background:#f7f9fb}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.scroll{overflow-x:auto}
a{color:#1f5fa8;text-decoration:none}
a:hover{text-decoration:underline}
svg.chart{width:100%;height:auto;display:block}
svg .grid{stroke:#e6eaf0;stroke-width:1}
svg .axis{stroke:#9aa7b6;stroke-width:1}
svg .tick{font-size:11px;fill:#5f6f82}
svg .value{font-size:10.5px;fill:#1d2733}
svg .empty{font-size:14px;fill:#8a97a6}
.split{display:flex;height:22px;border-radius:4px;overflow:hidden;margin:8px 0 6px;background:#edf0f4}
.split div{height:100%}
.legend span{display:inline-block;margin-right:18px;font-size:13px}
.legend i{display:inline-block;width:10px;height:10px;border-radius:2px;margin-right:5px}
footer{color:#8a97a6;font-size:12px;text-align:center;padding:0 0 24px}
@media (max-width:760px){.pair{grid-template-columns:1fr}}
)css";

}  // namespace

std::string Escaped(const std::string& text) { return HtmlEscape(text); }

// The title is text and is escaped in both places it appears. The subtitle and body are markup
// already, so the caller escapes any plain text inside them.
std::string HtmlPage(const std::string& title, const std::string& subtitle,
                     const std::string& bodyHtml) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         Escaped(title) + "</title><style>" + kStyle +
         "</style></head><body>"
         "<header><h1>" +
         Escaped(title) + "</h1><p>" + subtitle + "</p></header><main>" + bodyHtml +
         "</main><footer>norr-stats</footer></body></html>\n";
}

std::string FigureRow(const std::vector<Figure>& figures) {
  std::string out = "<div class=\"figures\">";
  for (const Figure& figure : figures) {
    out += "<div class=\"figure\"><div class=\"label\">" + Escaped(figure.label) +
           "</div><div class=\"value\">" + Escaped(figure.value) + "</div>";
    // An empty note produces no element, so the card carries no blank line.
    if (!figure.note.empty()) out += "<div class=\"small\">" + Escaped(figure.note) + "</div>";
    out += "</div>";
  }
  return out + "</div>";
}

// The heading and note are text, but the content is finished markup, such as the result of Table.
std::string Section(const std::string& heading, const std::string& note,
                    const std::string& contentHtml) {
  std::string out = "<section><h2>" + Escaped(heading) + "</h2>";
  if (!note.empty()) out += "<p class=\"note\">" + Escaped(note) + "</p>";
  return out + contentHtml + "</section>";
}

// `numeric` is matched to columns by position and may be shorter than the table; columns beyond it
// are aligned as text. Rows are not padded or cut to the number of headings.
std::string Table(const std::vector<std::string>& headings, const std::vector<bool>& numeric,
                  const std::vector<TableRow>& rows) {
  // Used for heading and body cells alike, so a number column lines up with its title.
  const auto cls = [&](size_t column) {
    return column < numeric.size() && numeric[column] ? std::string(" class=\"num\"")
                                                      : std::string();
  };
  std::string out = "<div class=\"scroll\"><table><thead><tr>";
  for (size_t i = 0; i < headings.size(); ++i) {
    std::string heading = Escaped(headings[i]);
    // Line breaks go in after escaping, otherwise the inserted tag would itself be escaped and
    // shown as text. The search resumes at the replaced position, which now holds the tag, so each
    // newline is handled once.
    for (size_t at = heading.find('\n'); at != std::string::npos; at = heading.find('\n', at)) {
      heading.replace(at, 1, "<br>");
    }
    out += "<th" + cls(i) + ">" + heading + "</th>";
  }
  out += "</tr></thead><tbody>";
  for (const TableRow& row : rows) {
    out += row.emphasized ? "<tr class=\"emph\">" : "<tr>";
    for (size_t i = 0; i < row.cells.size(); ++i) {
      // The flag applies to the whole row: if one cell holds a link, the row's other cells must be
      // escaped by the caller too.
      out += "<td" + cls(i) + ">" + (row.cellsAreHtml ? row.cells[i] : Escaped(row.cells[i])) +
             "</td>";
    }
    out += "</tr>";
  }
  return out + "</tbody></table></div>";
}

// Returns markup, so a table row containing it needs cellsAreHtml set.
std::string Link(const std::string& href, const std::string& text) {
  return "<a href=\"" + Escaped(href) + "\">" + Escaped(text) + "</a>";
}

std::string Count(int64_t value) { return GroupDigits(value); }

std::string Percent(int64_t part, int64_t whole) {
  // Without a total there is no share to show, and the division below would have a zero divisor.
  if (whole <= 0) return "-";
  char text[16];
  // The factor 100.0 comes first and makes the whole calculation floating point; 1 of 3 gives
  // "33.3%" where integers would give 0. Shares above the whole are not capped, so 3 of 2 prints
  // "150.0%".
  std::snprintf(text, sizeof(text), "%.1f%%", 100.0 * part / whole);
  return text;
}

}  // namespace norr::stats
