#pragma once
// The publisher's nginx site on a loopback port, and requests sent to it as they are.
#include <string>

namespace norr::stats::test {

// A port nothing listens on now.
int FreeLoopbackPort();

// One GET over HTTP/1.1 with the target exactly as given (no encoding); the status, or -1
// when the site could not be reached.
int SendGet(int port, const std::string& target);

}  // namespace norr::stats::test
