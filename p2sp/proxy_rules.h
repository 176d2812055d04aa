#pragma once
// How the proxy settings of a Windows user apply to one URL: the server list ("host:port" for
// every scheme, or "http=host:port;https=host:port;socks=host:port") and the bypass list
// ("<local>;*.example.com;10.*"). Plain text in, plain text out: no registry, no sockets.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace norr::p2sp {

struct UrlParts {
  std::string scheme;  // lowercase: "http", "https"
  std::string host;    // lowercase, without brackets or port
};
// False for anything that is not an absolute http or https URL with a host.
bool SplitHttpUrl(const std::string& url, UrlParts* out);

// The proxy URL for `scheme` from a server list ("http://host:port", "socks4://host:port"),
// or "" when the list names none for it.
std::string ProxyFromServerList(const std::string& serverList, const std::string& scheme);

// The proxies to try in turn, as URLs or "direct": from a script's answer ("PROXY a:3128;
// SOCKS b:1080; DIRECT"), or from a list of URLs and "direct" separated by ";" (the engine's
// option). Empty when the text names none.
std::vector<std::string> ProxyCandidates(const std::string& list);

// The same from the platform resolver's answer for a URL of `scheme`: its entries
// ("[scheme=][scheme://]host[:port]", or "DIRECT") separated by ";" or spaces, the entries for
// other schemes left out, and a direct connection last when every proxy fails, as browsers do.
std::vector<std::string> ProxyCandidatesFromResolver(const std::string& list,
                                                     const std::string& scheme);

// Which of a list of proxies to use now: the first not found unreachable lately. Pure
// bookkeeping on a millisecond clock.
class ProxyFailover {
 public:
  // The candidate to use; the list's last when every one failed lately.
  std::string Choose(const std::vector<std::string>& candidates, uint64_t nowMs) const;
  // proxy could not be reached: it is passed over for a while. True when the list has
  // another candidate to try.
  bool OnUnreachable(const std::vector<std::string>& candidates, const std::string& proxy,
                     uint64_t nowMs);

 private:
  static constexpr uint64_t kPassOverMs = 5 * 60 * 1000;
  bool Dead(const std::string& proxy, uint64_t nowMs) const;
  std::map<std::string, uint64_t> m_failedAtMs;
};

// True when `host` goes direct: it matches an entry of the bypass list, is a plain name under
// "<local>", or is the machine itself (unless the list says "<-loopback>").
bool BypassesProxy(const std::string& bypassList, const std::string& host);

}  // namespace norr::p2sp
