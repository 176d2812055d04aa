#pragma once
// A session plugin that keeps any one address to a bounded number of peer connections: with
// several connections per address allowed (peers behind one address, tests on one machine), a
// host would otherwise come back from port after port and hold every connection slot.
#include <memory>

#include <libtorrent/extensions.hpp>

namespace norr::p2sp {

std::shared_ptr<lt::plugin> MakeAddressCapPlugin(int connectionsPerAddress);

}  // namespace norr::p2sp
