/*
 * Picks host and port out of tracker addresses by plain text search, checks them, and arranges the
 * announce URLs in tiers. The checks return an empty string for success and otherwise a message
 * that quotes the option. They share the same helpers: Authority cuts a URL down to its host and
 * port, HostOf drops the port, and IsHost and IsPort judge the pieces.
 */
#include "tools/publish/tracker_urls.h"

#include <algorithm>
#include <cctype>

namespace norr::publish {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Between "scheme://" and the first '/', '?' or '#'.
std::string Authority(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return "";
  const size_t end = url.find_first_of("/?#", start + 3);
  return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

// The host of an authority without its port; an IPv6 address keeps its brackets.
std::string HostOf(const std::string& authority) {
  // The colons inside an IPv6 address would otherwise be taken for the start of the port.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool IsPort(const std::string& text) {
  // At most five digits reach std::stoi, so it cannot overflow or throw.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const int port = std::stoi(text);
  return port >= 1 && port <= 65535;
}

bool IsHost(const std::string& host) {
  if (host.empty()) return false;
  if (host[0] == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

bool HasSpaceOrControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace

std::string DefaultSiteTracker(const std::string& firstMirror) {
  const std::string host = HostOf(Authority(firstMirror));
  if (!IsHost(host)) return "";
  return host + ":" + std::to_string(kSiteTrackerPort);
}

std::string CheckSiteTracker(const std::string& hostPort) {
  const std::string host = HostOf(hostPort);
  // The size comparison comes first so that a host without a port is not indexed past its end. In
  // "[::1]:6969" the host takes 5 characters, the colon is at index 5 and the port starts at 6.
  const bool ok = IsHost(host) && hostPort.size() > host.size() && hostPort[host.size()] == ':' &&
                  IsPort(hostPort.substr(host.size() + 1));
  return ok ? "" : "--site-tracker \"" + hostPort + "\" is not HOST:PORT (e.g. tracker.example.com:6969)";
}

std::string CheckTrackerUrl(const std::string& url) {
  const std::string quoted = "--tracker \"" + url + "\"";
  if (HasSpaceOrControl(url)) return quoted + " holds a space or a control character";
  if (!StartsWith(url, "http://") && !StartsWith(url, "https://") && !StartsWith(url, "udp://"))
    return quoted + " is not an http://, https:// or udp:// announce address";
  const std::string authority = Authority(url);
  // This precedes the host check because HostOf would cut "user:pw@host" at its first colon, and
  // the message would then blame the port.
  if (authority.find('@') != std::string::npos)
    return quoted + " holds a user name or password: every client reads the torrent";
  const std::string host = HostOf(authority);
  // HostOf returns a prefix of the authority, so the remainder is empty or should be a colon and a
  // port.
  const std::string rest = authority.substr(host.size());
  if (!IsHost(host) || (!rest.empty() && (rest[0] != ':' || !IsPort(rest.substr(1)))))
    return quoted + " has no valid host and port";
  return "";
}

std::vector<std::vector<std::string>> AnnounceTiers(const std::string& siteTracker,
                                                    const std::vector<std::string>& trackers) {
  std::vector<std::vector<std::string>> tiers;
  std::vector<std::string> seen;
  if (!siteTracker.empty()) {
    // udp first: a client that speaks it and keeps the order spares the site a connection per
    // announce (many shuffle a tier, as its alternatives are equal).
    tiers.push_back({"udp://" + siteTracker + "/announce", "http://" + siteTracker + "/announce"});
    // Both site URLs count as seen, so a tracker option that repeats one adds no second tier.
    seen = tiers.front();
  }
  for (const std::string& url : trackers) {
    if (std::find(seen.begin(), seen.end(), url) != seen.end()) continue;
    seen.push_back(url);
    tiers.push_back({url});
  }
  return tiers;
}

}  // namespace norr::publish
