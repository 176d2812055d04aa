/*
 * Turns one access log line into a LogLine and undoes the log's escaping. ParseLogLine cuts the
 * line at its tabs and checks each of the four fields before anything is copied, so a caller gets
 * a complete record or nothing. It leaves the URI escaped. UnescapeLogText is a separate step that
 * must come after the split, since decoding first could bring a tab into a field.
 */
#include "tools/stats/log_line.h"

#include <vector>

#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

// Empty fields are kept, so n tabs give n + 1 fields. The views point into line and are good only
// as long as its text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks neither digits nor overflow; callers bound both first.
int64_t DigitsValue(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// "1765670400.123": seconds (at most 12 digits) and exactly three digits of milliseconds.
std::optional<int64_t> ParseMsec(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 12) return std::nullopt;
  const std::string_view seconds = text.substr(0, dot);
  const std::string_view millis = text.substr(dot + 1);
  // "1765670400.123" gives 1765670400 * 1000 + 123 = 1765670400123. A second dot fails the digit
  // check.
  if (!AllDigits(seconds) || millis.size() != 3 || !AllDigits(millis)) return std::nullopt;
  return DigitsValue(seconds) * 1000 + DigitsValue(millis);
}

// A path, or the absolute form a request through a proxy carries.
bool LooksLikeRequestUri(std::string_view uri) {
  return (!uri.empty() && uri[0] == '/') || uri.rfind("http://", 0) == 0 ||
         uri.rfind("https://", 0) == 0;
}

}  // namespace

std::optional<LogLine> ParseLogLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != 4) return std::nullopt;
  const std::optional<int64_t> timeMs = ParseMsec(fields[0]);
  if (!timeMs || fields[1].empty() || !LooksLikeRequestUri(fields[2])) return std::nullopt;
  if (fields[3].size() != 3 || !AllDigits(fields[3])) return std::nullopt;
  LogLine parsed;
  parsed.timeMs = *timeMs;
  parsed.client = std::string(fields[1]);
  parsed.uri = std::string(fields[2]);
  parsed.status = static_cast<int>(DigitsValue(fields[3]));
  return parsed;
}

std::string UnescapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int value = 0;
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x' &&
        DecodeHexByte(text.substr(i + 2, 2), &value)) {
      out.push_back(static_cast<char>(value));
      // The loop's own step takes the fourth character. Decoded bytes are not scanned again, so
      // "\x5Cx41" becomes the text "\x41".
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace norr::stats
