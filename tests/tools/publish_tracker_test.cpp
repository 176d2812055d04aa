// Which trackers a published torrent names, and the whitelist the site's tracker reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/publish/tracker_urls.h"
#include "tools/publish/tracker_whitelist.h"

using namespace norr::publish;

namespace {

TEST(TrackerUrls, AnnounceUrlsTheSwarmCanUse) {
  const struct {
    const char* url;
    const char* problem;  // part of the message, "" when accepted
  } cases[] = {
      {"udp://tracker.example.org:1337/announce", ""},
      {"http://tracker.example.org/announce", ""},
      {"https://tracker.example.org:443/announce?key=1", ""},
      {"udp://[2001:db8::1]:6969", ""},
      {"ftp://tracker.example.org/announce", "not an http://, https:// or udp://"},
      {"tracker.example.org:6969", "not an http://, https:// or udp://"},
      {"http://user:secret@tracker.example.org/announce", "user name or password"},
      {"http:///announce", "no valid host"},
      {"udp://tracker.example.org:0/announce", "no valid host and port"},
      {"udp://tracker.example.org:70000", "no valid host and port"},
      {"udp://tracker.example.org:69x9", "no valid host and port"},
      {"http://tracker.example.org/an nounce", "space or a control character"},
      {"http://tracker.example.org/\r\nannounce", "space or a control character"},
      {"http://trac|ker.example.org/", "no valid host"},
  };
  for (const auto& c : cases) {
    const std::string problem = CheckTrackerUrl(c.url);
    if (*c.problem == '\0') {
      EXPECT_EQ("", problem) << c.url;
    } else {
      EXPECT_NE(std::string::npos, problem.find(c.problem)) << c.url << ": " << problem;
      EXPECT_NE(std::string::npos, problem.find("--tracker")) << problem;
    }
  }
}

TEST(TrackerUrls, TheSiteTrackerIsAHostAndAPort) {
  const struct {
    const char* hostPort;
    bool ok;
  } cases[] = {{"tracker.example.com:6969", true}, {"127.0.0.1:17069", true}, {"[::1]:6969", true},
               {"tracker.example.com", false},     {":6969", false},          {"host:0", false},
               {"host:65536", false},              {"[::1]", false},          {"a b:6969", false},
               {"host:6969/announce", false},      {"", false}};
  for (const auto& c : cases) EXPECT_EQ(c.ok, CheckSiteTracker(c.hostPort).empty()) << c.hostPort;
}

TEST(TrackerUrls, TheDefaultSiteTrackerIsOnTheFirstMirrorsHost) {
  const struct {
    const char* mirror;
    const char* tracker;
  } cases[] = {{"http://dl1.example.com/files/", "dl1.example.com:6969"},
               {"https://dl1.example.com:8443/files/", "dl1.example.com:6969"},
               {"http://127.0.0.1:18080/files", "127.0.0.1:6969"},
               {"http://[::1]:8080/files/", "[::1]:6969"},
               {"http:///files/", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.tracker, DefaultSiteTracker(c.mirror)) << c.mirror;
}

TEST(TrackerUrls, TheSiteComesFirstBothWaysAndEveryOtherTrackerInATierOfItsOwn) {
  using Tiers = std::vector<std::vector<std::string>>;
  EXPECT_EQ((Tiers{{"udp://site.example:6969/announce", "http://site.example:6969/announce"},
                   {"udp://other.example:1337/announce"},
                   {"https://third.example/announce"}}),
            AnnounceTiers("site.example:6969", {"udp://other.example:1337/announce",
                                                "http://site.example:6969/announce",
                                                "https://third.example/announce",
                                                "udp://other.example:1337/announce"}));
  EXPECT_EQ((Tiers{{"udp://other.example:1337/announce"}}),
            AnnounceTiers("", {"udp://other.example:1337/announce"}));
  EXPECT_EQ(Tiers{}, AnnounceTiers("", {}));
}

TEST(TrackerWhitelist, EachHashOnceOnALineOfItsOwnAndNeverAnEmptyFile) {
  const std::string a = "576e8eaaf5b5fc6b7c72d9b55b07f0d562fcc95c";
  const std::string b = "07f773ad2a4ef762c3b2200e17605ad2a7304709";
  const std::string text =
      TrackerWhitelistText({a, "576E8EAAF5B5FC6B7C72D9B55B07F0D562FCC95C", b, "not a hash",
                            a + "00", "zz6e8eaaf5b5fc6b7c72d9b55b07f0d562fcc95c", ""});
  const size_t firstLine = text.find('\n') + 1;
  ASSERT_EQ('#', text[0]);
  EXPECT_EQ(b + "\n" + a + "\n", text.substr(firstLine));
  // With no torrent left the file still says so: an empty one would leave the old list in force.
  const std::string none = TrackerWhitelistText({});
  EXPECT_FALSE(none.empty());
  EXPECT_EQ(std::string::npos, none.find_first_of("0123456789abcdef", none.find('\n')));
  EXPECT_EQ('\n', none.back());
}

}  // namespace
