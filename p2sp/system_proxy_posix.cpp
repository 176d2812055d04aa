#include "system_proxy.h"

namespace norr::p2sp {

// Here the system's proxy is the environment's, which libcurl reads itself.
std::string SystemProxyFor(const std::string&) { return {}; }

struct SystemProxyLookup::State {};

SystemProxyLookup::SystemProxyLookup() = default;
SystemProxyLookup::~SystemProxyLookup() = default;

std::optional<std::string> SystemProxyLookup::For(const std::string& url) {
  return SystemProxyFor(url);
}

}  // namespace norr::p2sp
