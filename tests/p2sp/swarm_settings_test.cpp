// The session settings the engine's swarm runs with.
#include <gtest/gtest.h>

#include <sstream>

#include <libtorrent/session.hpp>
#include <libtorrent/socket_io.hpp>

#include "swarm_settings.h"

using namespace norr::p2sp;

namespace {

TEST(SwarmSettingsTest, FieldDefaultsAndALoopbackOnlySession) {
  const lt::settings_pack field = MakeSwarmSettings(SwarmOptions());
  EXPECT_TRUE(field.get_bool(lt::settings_pack::enable_dht));
  EXPECT_TRUE(field.get_bool(lt::settings_pack::enable_lsd));
  EXPECT_EQ(1 << 20, field.get_int(lt::settings_pack::upload_rate_limit));
  EXPECT_EQ("NorrP2SP/1.0 swarm", field.get_str(lt::settings_pack::user_agent));

  SwarmOptions test;
  test.listenInterfaces = "127.0.0.1:0";
  test.discovery = false;
  const lt::settings_pack confined = MakeSwarmSettings(test);
  EXPECT_FALSE(confined.get_bool(lt::settings_pack::enable_dht));
  EXPECT_FALSE(confined.get_bool(lt::settings_pack::enable_upnp));
  lt::session session(confined);
  EXPECT_NE(0, session.listen_port());
  EXPECT_FALSE(session.is_dht_running());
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
