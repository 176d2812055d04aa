#pragma once
// How the engine's BitTorrent session is configured: what it announces itself as, where it
// listens, which discovery it uses, how much it uploads and to whom, and how long it seeds.
// The defaults are those of a program a user runs once on a home PC (see the engine README).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/kademlia/dht_state.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/socket.hpp>

namespace norr::p2sp {

// The DHT's first contacts where no saved state names better ones: the build's setting
// (NORR_DHT_BOOTSTRAP_NODES, "host:port" separated by commas: the publisher's own or public
// nodes).
extern const char kDhtBootstrapNodes[];

struct SwarmOptions {
  // IPv4 only, on one port (or the next free ones) run after run; tests use "127.0.0.1:0".
  std::string listenInterfaces = "0.0.0.0:20581";
  bool discovery = true;     // DHT and local peer discovery (peer exchange is always on)
  std::string dhtBootstrapNodes = kDhtBootstrapNodes;  // "": the saved state's nodes only
  bool portMapping = false;  // UPnP and NAT-PMP: router changes only when asked for
  int uploadLimitBytes = 256 * 1024;  // per second, to peers on the internet; 0 unlimited
  int localUploadLimitBytes = 0;      // to peers on the user's own network; 0 unlimited
  bool localNetworkIsLocal = true;    // false: peers on private addresses count as internet
  uint32_t seedSeconds = 15 * 60;     // a finished file is uploaded at most this long
  uint32_t seedRatioPercent = 100;    // or until this share of it was uploaded; 0: no bound
  int connectionsLimit = 200;
  // Of them, from any one address (on whatever ports): one host cannot hold every slot.
  int connectionsPerAddress = 16;
  std::vector<std::string> peers;  // "host:port" each joining torrent connects to (tests, LANs)
};

// Asked of the system for each socket of the swarm (the UDP one of uTP among them).
constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;

lt::settings_pack MakeSwarmSettings(const SwarmOptions& options);

// Which peer classes a peer's address puts it in: globalClass everywhere, localClass instead on
// the user's own networks (private, link-local and loopback ranges; carrier-grade NAT's shared
// range is the internet) unless options.localNetworkIsLocal is false.
lt::ip_filter MakePeerClassFilter(const SwarmOptions& options, uint32_t globalClass,
                                  uint32_t localClass);

// A finished file has been uploaded long enough, or enough of it (0 in an option: no bound).
bool SeedingMayStop(const SwarmOptions& options, uint64_t seededMs, uint64_t uploadedBytes,
                    uint64_t fileSize);

// The DHT's routing state as saved between runs, and back; nullopt for anything that is not
// such a record (a truncated or foreign file is ignored, never trusted in part).
std::vector<char> WriteDhtState(const lt::dht::dht_state& state);
std::optional<lt::dht::dht_state> ReadDhtState(const std::vector<char>& saved);

// A peer given by address, "host:port" or "[v6]:port"; nullopt when it is neither.
std::optional<lt::tcp::endpoint> ParseEndpoint(const std::string& text);

}  // namespace norr::p2sp
