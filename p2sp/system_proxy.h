#pragma once
// The proxy the user's system gives for a URL.
#include <string>

namespace norr::p2sp {

// A proxy URL; "direct" when the system says to connect directly; "" when the system leaves
// it open (libcurl then follows the conventional environment variables).
std::string SystemProxyFor(const std::string& url);

#ifdef _WIN32
// What the automatic configuration (a script's address, or detection) gives for url: true
// with a proxy URL or "direct", false when it could not answer.
bool ProxyFromAutoConfig(const std::string& url, const std::string& scriptUrl, std::string* proxy);
#endif

}  // namespace norr::p2sp
