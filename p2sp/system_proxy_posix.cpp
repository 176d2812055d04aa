#include "system_proxy.h"

namespace norr::p2sp {

// Here the system's proxy is the environment's, which libcurl reads itself.
std::string SystemProxyFor(const std::string&) { return {}; }

}  // namespace norr::p2sp
