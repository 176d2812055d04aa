#pragma once
// How the proxy settings of a Windows user apply to one URL: the server list ("host:port" for
// every scheme, or "http=host:port;https=host:port;socks=host:port") and the bypass list
// ("<local>;*.example.com;10.*"). Plain text in, plain text out: no registry, no sockets.
#include <string>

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

// True when `host` goes direct: it matches an entry of the bypass list, is a plain name under
// "<local>", or is the machine itself (unless the list says "<-loopback>").
bool BypassesProxy(const std::string& bypassList, const std::string& host);

}  // namespace norr::p2sp
