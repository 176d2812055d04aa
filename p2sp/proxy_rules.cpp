/*
 * Turns proxy settings text into proxy URLs or "direct", and remembers which of them failed. The
 * list parsers share one path: SplitList cuts the text into trimmed, non-empty entries, a key or
 * keyword picks the default scheme, and AsProxyUrl puts it in front when the entry has none. The
 * order of a candidate list is the order of preference, which ProxyFailover::Choose walks against
 * the failure times that OnUnreachable stores. BypassesProxy answers the separate question of
 * whether a host needs a proxy. Only ProxyFailover keeps state between calls.
 */
#include "proxy_rules.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace norr::p2sp {
namespace {

std::string Lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // A blank string has to leave here: substr throws when its start is npos.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitList(const std::string& list, const char* separators) {
  std::vector<std::string> items;
  size_t pos = 0;
  // Runs of separators give empty items, which are dropped: "a:1; b:2" split on "; " yields "a:1",
  // an empty item, then "b:2". The last item sets pos to size + 1, which ends the loop.
  while (pos <= list.size()) {
    size_t next = list.find_first_of(separators, pos);
    if (next == std::string::npos) next = list.size();
    std::string item = Trim(list.substr(pos, next - pos));
    if (!item.empty()) items.push_back(item);
    pos = next + 1;
  }
  return items;
}

// '*' matches any run of characters, the rest literally (both lowercase).
bool WildcardMatch(const std::string& pattern, const std::string& text) {
  // star is the place of the latest '*' and mark the text position where its run currently ends.
  // On a mismatch the run takes one more character and matching restarts after the star. With
  // "*.com" and "a.com.com" the first ".com" uses up the pattern too early, so the star grows
  // until the last ".com" fits. Going back to the latest star is enough, since earlier ones
  // already took their shortest run.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// A proxy entry as a URL: an entry without a scheme is an HTTP proxy.
std::string AsProxyUrl(const std::string& entry, const char* defaultScheme) {
  if (entry.find("://") != std::string::npos) return entry;
  return std::string(defaultScheme) + "://" + entry;
}

}  // namespace

// *out is written only on success, so a caller's value survives a false return.
bool SplitHttpUrl(const std::string& url, UrlParts* out) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  UrlParts parts;
  parts.scheme = Lower(url.substr(0, colon));
  if (parts.scheme != "http" && parts.scheme != "https") return false;
  size_t begin = colon + 3;
  size_t end = url.find_first_of("/?#", begin);
  std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  // User info ends at the last '@', so an '@' inside a password does not end up in the host.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    parts.host = authority.substr(1, close - 1);
  } else {
    parts.host = authority.substr(0, authority.find(':'));
  }
  if (parts.host.empty()) return false;
  parts.host = Lower(parts.host);
  *out = parts;
  return true;
}

std::string ProxyFromServerList(const std::string& serverList, const std::string& scheme) {
  std::string generic, socks;
  for (const std::string& entry : SplitList(serverList, "; ")) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (generic.empty()) generic = entry;
      continue;
    }
    const std::string key = Lower(Trim(entry.substr(0, eq)));
    const std::string value = Trim(entry.substr(eq + 1));
    if (value.empty()) continue;
    if (key == scheme) return AsProxyUrl(value, "http");
    if (key == "socks" && socks.empty()) socks = AsProxyUrl(value, "socks4");
  }
  if (!generic.empty()) return AsProxyUrl(generic, "http");
  return socks;
}

std::vector<std::string> ProxyCandidates(const std::string& list) {
  std::vector<std::string> out;
  // Split on ";" alone, because here a space separates the keyword from its address.
  for (const std::string& entry : SplitList(list, ";")) {
    const size_t space = entry.find_first_of(" \t");
    const std::string keyword = Lower(entry.substr(0, space));
    const std::string where = space == std::string::npos ? "" : Trim(entry.substr(space));
    std::string candidate;
    const size_t eq = entry.find('='), scheme = entry.find("://");
    // An '=' after "://" belongs to the URL itself, so only an earlier one marks a key.
    if (eq != std::string::npos && (scheme == std::string::npos || eq < scheme)) {
      continue;  // "http=host:port": a per-scheme server list, for ProxyFromServerList
    } else if (keyword == "direct") {
      candidate = "direct";
    } else if (where.empty()) {
      candidate = AsProxyUrl(entry, "http");  // a URL, or "host:port"
    } else if (keyword == "proxy") {
      candidate = AsProxyUrl(where, "http");
    } else if (keyword == "https") {
      candidate = AsProxyUrl(where, "https");
    } else if (keyword == "socks" || keyword == "socks4") {
      candidate = AsProxyUrl(where, "socks4");
    } else if (keyword == "socks5") {
      // To libcurl, socks5h means that the proxy resolves the host name rather than this machine.
      candidate = AsProxyUrl(where, "socks5h");
    }
    // An unknown keyword followed by an address leaves candidate empty and is dropped. A duplicate
    // keeps its first, more preferred place.
    if (!candidate.empty() && std::find(out.begin(), out.end(), candidate) == out.end())
      out.push_back(candidate);
  }
  return out;
}

std::vector<std::string> ProxyCandidatesFromResolver(const std::string& list,
                                                     const std::string& scheme) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& candidate) {
    if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
  };
  // Spaces separate entries here, so the "PROXY host:port" form is for ProxyCandidates instead.
  for (const std::string& entry : SplitList(list, "; \t")) {
    const size_t eq = entry.find('='), url = entry.find("://");
    std::string where = entry;
    if (eq != std::string::npos && (url == std::string::npos || eq < url)) {
      const std::string key = Lower(entry.substr(0, eq));
      where = entry.substr(eq + 1);
      if (where.empty()) continue;
      // A socks entry serves every scheme, so it is added in list order without comparing the key
      // to `scheme`.
      if (key == "socks") {
        add(AsProxyUrl(where, "socks4"));
        continue;
      }
      if (key != scheme) continue;
    }
    add(Lower(where) == "direct" ? "direct" : AsProxyUrl(where, "http"));
  }
  // add skips duplicates, so a "direct" listed earlier keeps its place. An empty list gives just
  // "direct".
  add("direct");
  return out;
}

bool ProxyFailover::Dead(const std::string& proxy, uint64_t nowMs) const {
  const auto it = m_failedAtMs.find(proxy);
  // The subtraction is unsigned: nowMs must come from the same clock and not run backwards, or the
  // age wraps to a huge value and the proxy counts as usable. At exactly 300000 ms it is usable
  // again.
  return it != m_failedAtMs.end() && nowMs - it->second < kPassOverMs;
}

std::string ProxyFailover::Choose(const std::vector<std::string>& candidates,
                                  uint64_t nowMs) const {
  for (const std::string& c : candidates)
    if (!Dead(c, nowMs)) return c;
  return candidates.empty() ? std::string() : candidates.back();
}

bool ProxyFailover::OnUnreachable(const std::vector<std::string>& candidates,
                                  const std::string& proxy, uint64_t nowMs) {
  // Stored before the test below, so the proxy that just failed does not count as another
  // candidate. A repeated failure restarts its five minutes.
  m_failedAtMs[proxy] = nowMs;
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const std::string& c) { return !Dead(c, nowMs); });
}

bool BypassesProxy(const std::string& bypassList, const std::string& host) {
  const std::string h = Lower(host);
  bool loopbackDirect = true;
  for (std::string entry : SplitList(bypassList, "; ")) {
    entry = Lower(entry);
    if (entry == "<-loopback>") {
      loopbackDirect = false;
    } else if (entry == "<local>") {
      // The colon test keeps an IPv6 address such as "fe80::1", which has no dot, from passing as
      // a plain name.
      if (h.find('.') == std::string::npos && h.find(':') == std::string::npos) return true;
    } else {
      const size_t scheme = entry.find("://");
      if (scheme != std::string::npos) entry = entry.substr(scheme + 3);
      if (WildcardMatch(entry, h)) return true;
    }
  }
  // Decided after the loop, so "<-loopback>" works from any position. It only removes the implied
  // rule: a loopback host that matches an entry has already returned true.
  return loopbackDirect && IsLoopback(h);
}

}  // namespace norr::p2sp
