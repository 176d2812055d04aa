#pragma once
// The request of a log line split into its path and query parameters, both decoded.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norr::stats {

struct RequestTarget {
  std::string path;  // percent-decoded; scheme and host of an absolute form removed
  bool hasQuery = false;
  std::vector<std::pair<std::string, std::string>> params;  // in order, each decoded
};

// `uri` is the logged request with the log's own escaping already undone. Parameters are
// split before they are decoded, so an encoded "&" or "=" stays inside its value.
RequestTarget ParseRequestTarget(std::string_view uri);

// The first parameter of that name, or null.
const std::string* FindParam(const RequestTarget& target, std::string_view name);

}  // namespace norr::stats
