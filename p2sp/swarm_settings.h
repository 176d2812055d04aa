#pragma once
// How the engine's BitTorrent session is configured: what it announces itself as, where it
// listens, which discovery it uses and how much it uploads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/socket.hpp>

namespace norr::p2sp {

struct SwarmOptions {
  // "0.0.0.0:0,[::]:0" in the field; tests confine peers to "127.0.0.1:0".
  std::string listenInterfaces = "0.0.0.0:0,[::]:0";
  bool discovery = true;  // DHT, local peer discovery, UPnP and NAT-PMP (peer exchange is always on)
  int uploadLimitBytes = 1 << 20;  // per second; a user's uplink is not the publisher's CDN
  int localUploadLimitBytes = 0;   // to peers on the same network; 0: as fast as it goes
  int connectionsLimit = 200;
  std::vector<std::string> peers;  // "host:port" each joining torrent connects to (tests, LANs)
};

lt::settings_pack MakeSwarmSettings(const SwarmOptions& options);

// A peer given by address, "host:port" or "[v6]:port"; nullopt when it is neither.
std::optional<lt::tcp::endpoint> ParseEndpoint(const std::string& text);

}  // namespace norr::p2sp
