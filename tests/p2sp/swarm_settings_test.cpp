// The session settings the engine's swarm runs with.
#include <gtest/gtest.h>

#include <libtorrent/session.hpp>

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

}  // namespace
