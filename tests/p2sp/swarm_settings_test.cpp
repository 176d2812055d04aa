// The session settings the engine's swarm runs with.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include <libtorrent/session.hpp>
#include <libtorrent/socket_io.hpp>

#include "swarm_settings.h"

using namespace norr::p2sp;

namespace {

// What a user's PC gets by default, and what each option changes: where the session listens,
// which discovery and port mapping run, the caps, and how it connects.
TEST(SwarmSettingsTest, ManneredDefaultsAndWhatEachOptionChanges) {
  using sp = lt::settings_pack;
  SwarmOptions loopback;
  loopback.listenInterfaces = "127.0.0.1:0";
  loopback.discovery = false;
  SwarmOptions mapping;
  mapping.portMapping = true;
  SwarmOptions uncapped;
  uncapped.uploadLimitBytes = 0;
  const struct {
    const char* what;
    SwarmOptions options;
    const char* listen;
    bool dht, lsd, upnp, natpmp;
    int uploadLimit;
  } cases[] = {
      // IPv4 only, one port run after run; no router changes; a quarter of a slow uplink.
      {"defaults", SwarmOptions(), "0.0.0.0:20581", true, true, false, false, 256 * 1024},
      {"tests on loopback", loopback, "127.0.0.1:0", false, false, false, false, 256 * 1024},
      {"port mapping asked for", mapping, "0.0.0.0:20581", true, true, true, true, 256 * 1024},
      {"no upload cap", uncapped, "0.0.0.0:20581", true, true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const lt::settings_pack pack = MakeSwarmSettings(c.options);
    EXPECT_EQ(c.listen, pack.get_str(sp::listen_interfaces));
    EXPECT_EQ(c.dht, pack.get_bool(sp::enable_dht));
    EXPECT_EQ(c.lsd, pack.get_bool(sp::enable_lsd));
    EXPECT_EQ(c.upnp, pack.get_bool(sp::enable_upnp));
    EXPECT_EQ(c.natpmp, pack.get_bool(sp::enable_natpmp));
    EXPECT_EQ(c.uploadLimit, pack.get_int(sp::upload_rate_limit));
    // Every case: uTP both ways (through home routers, yielding to the user's traffic), never a
    // privileged port, bans heard of, the DHT's contacts from the build, our own user agent.
    EXPECT_TRUE(pack.get_bool(sp::enable_incoming_utp));
    EXPECT_TRUE(pack.get_bool(sp::enable_outgoing_utp));
    EXPECT_EQ(kDhtBootstrapNodes, pack.get_str(sp::dht_bootstrap_nodes));
    EXPECT_TRUE(pack.get_bool(sp::no_connect_privileged_ports));
    EXPECT_EQ(static_cast<int>(sp::peer_proportional), pack.get_int(sp::mixed_mode_algorithm));
    EXPECT_EQ(kReceiveBufferBytes, pack.get_int(sp::recv_socket_buffer_size));
    EXPECT_TRUE(lt::alert_category_t(static_cast<std::uint32_t>(pack.get_int(sp::alert_mask))) &
                lt::alert_category::peer);
    EXPECT_EQ("NorrP2SP/1.0 swarm", pack.get_str(sp::user_agent));
  }

  lt::session session(MakeSwarmSettings(loopback));
  EXPECT_NE(0, session.listen_port());
  EXPECT_FALSE(session.is_dht_running());
}

// The DHT's nodes come back from the saved record; whatever else is in the file is ignored
// whole, never half read.
TEST(SwarmSettingsTest, DhtStateRoundTripsAndAnythingElseIsIgnored) {
  EXPECT_NE(std::string(kDhtBootstrapNodes), "");
  lt::dht::dht_state state;
  state.nids.emplace_back(lt::make_address("10.0.0.2"), lt::sha1_hash("0123456789abcdefghij"));
  state.nodes = {{lt::make_address("10.1.2.3"), 6881}, {lt::make_address("10.9.8.7"), 51413}};
  const std::vector<char> saved = WriteDhtState(state);
  const auto back = ReadDhtState(saved);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(state.nodes, back->nodes);
  ASSERT_EQ(1u, back->nids.size());
  EXPECT_EQ(state.nids[0].second, back->nids[0].second);

  auto text = [](const char* s) { return std::vector<char>(s, s + std::strlen(s)); };
  const struct {
    const char* what;
    std::vector<char> bytes;
  } refused[] = {
      {"empty", {}},
      {"cut short", std::vector<char>(saved.begin(), saved.begin() + saved.size() / 2)},
      {"not bencoded", text("DHT nodes: 10.1.2.3:6881")},
      {"a list, not a record", text("li1ei2ee")},
      {"a record without nodes", text("d3:dhtd5:nodes0:ee")},
      {"nodes of the wrong type", text("d3:dhtd5:nodesi7eee")},
  };
  for (const auto& c : refused) EXPECT_FALSE(ReadDhtState(c.bytes).has_value()) << c.what;
}

// Which peers share the user's uplink (the internet class, capped) and which are on the user's
// own network (their own class). Carrier-grade NAT's shared range is other customers.
TEST(SwarmSettingsTest, PeerClassesByAddress) {
  const uint32_t kGlobal = 1u << 0, kLocal = 1u << 2;
  SwarmOptions everyoneOutside;
  everyoneOutside.localNetworkIsLocal = false;
  const lt::ip_filter field = MakePeerClassFilter(SwarmOptions(), 0, 2);
  const lt::ip_filter outside = MakePeerClassFilter(everyoneOutside, 0, 2);
  const struct {
    const char* address;
    uint32_t classes;
  } cases[] = {
      {"192.168.1.20", kLocal}, {"10.3.0.7", kLocal},      {"172.16.0.1", kLocal},
      {"172.31.255.254", kLocal}, {"169.254.9.9", kLocal}, {"127.0.0.2", kLocal},
      {"::1", kLocal},          {"fe80::1", kLocal},       {"fd12::5", kLocal},
      {"172.32.0.1", kGlobal},  {"100.64.0.1", kGlobal},   {"100.127.255.254", kGlobal},
      {"8.8.8.8", kGlobal},     {"2001:db8::1", kGlobal},  {"11.0.0.1", kGlobal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(c.classes, field.access(lt::make_address(c.address)));
    EXPECT_EQ(kGlobal, outside.access(lt::make_address(c.address)));
  }
}

TEST(SwarmSettingsTest, SeedingEndsAtItsTimeOrShare) {
  SwarmOptions bounded;  // the defaults
  SwarmOptions unbounded;
  unbounded.seedSeconds = 0;
  unbounded.seedRatioPercent = 0;
  const uint64_t size = 1000, minute = 60 * 1000;
  const struct {
    const char* what;
    const SwarmOptions& options;
    uint64_t seededMs, uploaded;
    bool stops;
  } cases[] = {
      {"just started", bounded, 0, 0, false},
      {"long enough", bounded, 15 * minute, 0, true},
      {"a whole copy out", bounded, 1000, size, true},
      {"most of a copy out", bounded, 1000, size - 1, false},
      {"asked for: never", unbounded, 1000 * minute, 100 * size, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.stops, SeedingMayStop(c.options, c.seededMs, c.uploaded, size)) << c.what;
}

// Peers given by address: what is taken, and what is refused instead of misread.
TEST(SwarmSettingsTest, PeerAddresses) {
  struct Case {
    const char* text;
    const char* endpoint;  // as printed; nullptr: refused
  } cases[] = {
      {"127.0.0.1:6881", "127.0.0.1:6881"},
      {"[::1]:51413", "[::1]:51413"},
      {"127.0.0.1:0", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:68x", nullptr},
      {"127.0.0.1", nullptr},
      {":6881", nullptr},
      {"peer.example:6881", nullptr},  // no name lookups on the engine thread
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto endpoint = ParseEndpoint(c.text);
    if (!c.endpoint) {
      EXPECT_FALSE(endpoint.has_value());
      continue;
    }
    ASSERT_TRUE(endpoint.has_value());
    std::ostringstream printed;
    printed << *endpoint;
    EXPECT_EQ(c.endpoint, printed.str());
  }
}

}  // namespace
