#include "swarm_settings.h"

#include <cstdlib>

#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>

namespace norr::p2sp {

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
  pack.set_bool(lt::settings_pack::enable_upnp, options.discovery);
  pack.set_bool(lt::settings_pack::enable_natpmp, options.discovery);
  pack.set_int(lt::settings_pack::upload_rate_limit, options.uploadLimitBytes);
  pack.set_int(lt::settings_pack::connections_limit, options.connectionsLimit);
  // Peers on one machine (tests, a LAN behind one address) are peers all the same.
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  // Short requests to the mirrors: a piece a peer can bring is not already on its way from a
  // mirror in one long response (16 MiB by default), and the mirror's bytes go to rare pieces.
  pack.set_int(lt::settings_pack::urlseed_max_request_bytes, 1024 * 1024);
  // Connections we open are TCP: uTP's delay-based congestion control and per-packet work held
  // peers on one network to a fraction of what TCP carries. Peers may still come in over uTP.
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
  // Only what the program needs to hear about.
  pack.set_int(lt::settings_pack::alert_mask,
               lt::alert_category::error | lt::alert_category::status | lt::alert_category::storage);
  return pack;
}

}  // namespace norr::p2sp
