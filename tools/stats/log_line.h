#pragma once
// One line of the statistics site's access log:
//   $msec \t $remote_addr \t $request_uri \t $status
// nginx's default log escaping writes '"', '\' and bytes outside 0x20..0x7e as "\xHH", so a
// tab inside the request cannot split a field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norr::stats {

struct LogLine {
  int64_t timeMs = 0;  // epoch milliseconds
  std::string client;
  std::string uri;  // as logged (still escaped)
  int status = 0;
};

// Nothing for a line that is not of that shape (a line of another format, a torn write).
std::optional<LogLine> ParseLogLine(std::string_view line);

// "\xHH" back to the byte; any other backslash is kept as it is.
std::string UnescapeLogText(std::string_view text);

}  // namespace norr::stats
