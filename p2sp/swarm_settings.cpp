#include "swarm_settings.h"

#include <cstdlib>

#include <libtorrent/alert.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session_handle.hpp>
#include <libtorrent/session_params.hpp>

#ifndef NORR_DHT_BOOTSTRAP_NODES
#error "NORR_DHT_BOOTSTRAP_NODES is a build setting (p2sp/CMakeLists.txt)"
#endif

namespace norr::p2sp {
const char kDhtBootstrapNodes[] = NORR_DHT_BOOTSTRAP_NODES;

std::vector<char> WriteDhtState(const lt::dht::dht_state& state) {
  lt::session_params params;
  params.dht_state = state;
  return lt::write_session_params_buf(params, lt::session_handle::save_dht_state);
}

std::optional<lt::dht::dht_state> ReadDhtState(const std::vector<char>& saved) {
  lt::error_code ec;
  const lt::bdecode_node root = lt::bdecode(saved, ec);
  if (ec || root.type() != lt::bdecode_node::dict_t) return std::nullopt;
  try {
    lt::session_params params = lt::read_session_params(root, lt::session_handle::save_dht_state);
    if (params.dht_state.nodes.empty() && params.dht_state.nodes6.empty()) return std::nullopt;
    return std::move(params.dht_state);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<lt::tcp::endpoint> ParseEndpoint(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (*end || port == 0 || port > 65535) return std::nullopt;
  lt::error_code ec;
  const lt::address address = lt::make_address(host, ec);
  if (ec) return std::nullopt;
  return lt::tcp::endpoint(address, static_cast<unsigned short>(port));
}

lt::settings_pack MakeSwarmSettings(const SwarmOptions& options) {
  lt::settings_pack pack;
  // Web seeds see which requests come from the swarm side.
  pack.set_str(lt::settings_pack::user_agent, "NorrP2SP/1.0 swarm");
  pack.set_str(lt::settings_pack::peer_fingerprint, "-NR0100-");
  pack.set_str(lt::settings_pack::listen_interfaces, options.listenInterfaces);
  pack.set_bool(lt::settings_pack::enable_dht, options.discovery);
  pack.set_bool(lt::settings_pack::enable_lsd, options.discovery);
  // Names are looked up on libtorrent's own thread, and a node that never answers only goes
  // unused: no start-up waits for them.
  pack.set_str(lt::settings_pack::dht_bootstrap_nodes, options.dhtBootstrapNodes);
  pack.set_bool(lt::settings_pack::enable_upnp, options.portMapping);
  pack.set_bool(lt::settings_pack::enable_natpmp, options.portMapping);
  pack.set_int(lt::settings_pack::upload_rate_limit, options.uploadLimitBytes);
  pack.set_int(lt::settings_pack::connections_limit, options.connectionsLimit);
  // Peers on one machine (tests, a LAN behind one address) are peers all the same; a peer
  // banned for bad data is kept out by its address, whatever port it comes back from.
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  // A peer list naming ports below 1024 would have us knock on mail and web servers.
  pack.set_bool(lt::settings_pack::no_connect_privileged_ports, true);
  // Short requests to the mirrors: a piece a peer can bring is not already on its way from a
  // mirror in one long response (16 MiB by default), and the mirror's bytes go to rare pieces.
  pack.set_int(lt::settings_pack::urlseed_max_request_bytes, 1024 * 1024);
  // uTP both ways: its LEDBAT congestion control steps aside for the user's own traffic, and
  // it is what gets through home routers (a connection attempted from both sides at once, and
  // libtorrent's hole punching through a peer both are connected to, need it). TCP stays for
  // peers that do not answer over uTP; the mixed-mode balance holds TCP uploads to their share
  // while uTP peers are served. What uTP costs in CPU is in the engine's README.
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, true);
  pack.set_bool(lt::settings_pack::enable_incoming_utp, true);
  pack.set_int(lt::settings_pack::mixed_mode_algorithm, lt::settings_pack::peer_proportional);
  // Every uTP peer comes through one UDP socket. At LAN speed the system's default buffer
  // (about 90 datagrams on Linux, fewer on Windows) overflows whenever the session's thread
  // is busy for a millisecond; uTP reads each loss as congestion and every LAN peer stalls
  // for seconds (on loopback 16 000 drops a run, the mirror then sent twice the bytes).
  pack.set_int(lt::settings_pack::recv_socket_buffer_size, kReceiveBufferBytes);
  pack.set_int(lt::settings_pack::send_socket_buffer_size, kReceiveBufferBytes);
  // Only what the program needs to hear about: bans are among the peer alerts, pieces that
  // passed their check among the piece progress ones; the smart ban's shows only as a
  // connection closed (connect), which also says how each peer was reached.
  pack.set_int(lt::settings_pack::alert_mask,
               lt::alert_category::error | lt::alert_category::status |
                   lt::alert_category::storage | lt::alert_category::peer |
                   lt::alert_category::connect | lt::alert_category::piece_progress);
  return pack;
}

lt::ip_filter MakePeerClassFilter(const SwarmOptions& options, uint32_t globalClass,
                                  uint32_t localClass) {
  struct Range {
    const char* first;
    const char* last;
  };
  static const Range kEverything[] = {
      {"0.0.0.0", "255.255.255.255"},
      {"::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
  };
  // 100.64.0.0/10 (carrier-grade NAT) is left out: the peers behind it are other customers.
  static const Range kLocal[] = {
      {"10.0.0.0", "10.255.255.255"},     {"172.16.0.0", "172.31.255.255"},
      {"192.168.0.0", "192.168.255.255"}, {"169.254.0.0", "169.254.255.255"},
      {"127.0.0.0", "127.255.255.255"},   {"::1", "::1"},
      {"fe80::", "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
  };
  lt::ip_filter filter;
  for (const Range& r : kEverything)
    filter.add_rule(lt::make_address(r.first), lt::make_address(r.last), 1u << globalClass);
  if (options.localNetworkIsLocal) {
    for (const Range& r : kLocal)
      filter.add_rule(lt::make_address(r.first), lt::make_address(r.last), 1u << localClass);
  }
  return filter;
}

bool SeedingMayStop(const SwarmOptions& options, uint64_t seededMs, uint64_t uploadedBytes,
                    uint64_t fileSize) {
  if (options.seedSeconds && seededMs >= uint64_t{options.seedSeconds} * 1000) return true;
  return options.seedRatioPercent &&
         uploadedBytes * 100 >= fileSize * uint64_t{options.seedRatioPercent};
}

}  // namespace norr::p2sp
