// Which proxy a Windows user's settings give for a URL.
#include <gtest/gtest.h>

#include "proxy_rules.h"

using namespace norr::p2sp;

TEST(ProxyRulesTest, ServerListGivesTheSchemesProxy) {
  struct Case {
    const char* list;
    const char* scheme;
    const char* want;
  };
  const Case cases[] = {
      {"proxy:3128", "http", "http://proxy:3128"},
      {"proxy:3128", "https", "http://proxy:3128"},  // https goes through CONNECT
      {"http=web:80;https=secure:443", "https", "http://secure:443"},
      {"http=web:80;https=secure:443", "http", "http://web:80"},
      {"HTTP=web:80", "http", "http://web:80"},
      {"http=web:80", "https", ""},  // names none for https: direct
      {"ftp=f:21;socks=s:1080", "https", "socks4://s:1080"},
      {"https=socks5://s:1080", "https", "socks5://s:1080"},
      {" http=web:80 ; ", "http", "http://web:80"},
      {"", "http", ""},
      {"http=", "http", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProxyFromServerList(c.list, c.scheme), c.want) << c.list << " / " << c.scheme;
}

TEST(ProxyRulesTest, BypassListAndTheMachineItselfGoDirect) {
  struct Case {
    const char* list;
    const char* host;
    bool direct;
  };
  const Case cases[] = {
      {"", "dl.example.com", false},
      {"", "127.0.0.1", true},  // the machine itself never goes through a proxy...
      {"", "localhost", true},
      {"<-loopback>", "127.0.0.1", false},  // ...unless the user says so
      {"<local>", "intranet", true},
      {"<local>", "dl.example.com", false},
      {"*.example.com", "dl.example.com", true},
      {"*.example.com", "example.com", false},
      {"*.EXAMPLE.com", "DL.example.COM", true},
      {"10.*;192.168.*", "10.1.2.3", true},
      {"10.*;192.168.*", "110.1.2.3", false},
      {"http://dl.example.com", "dl.example.com", true},
      {"a.com b.com", "b.com", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BypassesProxy(c.list, c.host), c.direct) << c.list << " / " << c.host;
}

TEST(ProxyRulesTest, SplitsOnlyHttpUrlsWithAHost) {
  UrlParts parts;
  // Scheme and host come back in lower case, and the host without user, port or path, so that it
  // can be compared with a bypass list. ASSERT stops the test here because the fields read next
  // mean nothing after a failed split.
  ASSERT_TRUE(SplitHttpUrl("HTTPS://user@Dl.Example.com:8443/files/a.exe?x#y", &parts));
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.host, "dl.example.com");
  ASSERT_TRUE(SplitHttpUrl("http://[::1]:8080/a", &parts));
  EXPECT_EQ(parts.host, "::1");
  // In turn: a scheme that is not http or https, an empty host, no scheme at all, and an IPv6
  // bracket left open.
  for (const char* bad : {"ftp://h/a", "http:///a", "h/a", "http://[::1/a"})
    EXPECT_FALSE(SplitHttpUrl(bad, &parts)) << bad;
}

// The order of the answer is kept, since it is the order of trying, and a repeated proxy is listed
// once. Nothing is added: an answer with no usable entry gives an empty list, not "direct".
TEST(ProxyRulesTest, CandidatesFromAScriptsAnswerOrAList) {
  using List = std::vector<std::string>;
  const std::pair<const char*, List> cases[] = {
      {"PROXY a.example:3128; PROXY b.example:8080; DIRECT",
       {"http://a.example:3128", "http://b.example:8080", "direct"}},
      {"proxy a:1;socks b:2;SOCKS5 c:3;HTTPS d:4", {"http://a:1", "socks4://b:2", "socks5h://c:3",
                                                    "https://d:4"}},
      {"a:1;b:2", {"http://a:1", "http://b:2"}},  // WinHTTP's list of named proxies
      {"http://u:p@a:1; direct", {"http://u:p@a:1", "direct"}},
      {"DIRECT", {"direct"}},
      {"PROXY a:1; PROXY a:1", {"http://a:1"}},
      {"http=a:1;https=b:2", {}},  // per scheme: the server list's business
      {"", {}},
      {"BOGUS x:1", {}},
  };
  for (const auto& [list, expected] : cases) EXPECT_EQ(ProxyCandidates(list), expected) << list;
}

// Unlike ProxyCandidates, this one takes the request's scheme, picks the matching "name=" entries
// and makes sure "direct" is present. A DIRECT already in the list keeps its place and is not
// added again, so "a:1;DIRECT;b:2" ends with b:2.
TEST(ProxyRulesTest, CandidatesFromTheResolversListEndInDirect) {
  using List = std::vector<std::string>;
  struct Case {
    const char* list;
    const char* scheme;
    List want;
  };
  const Case cases[] = {
      {"dead:8080;good:3128", "http", {"http://dead:8080", "http://good:3128", "direct"}},
      {"dead:8080 good:3128", "https", {"http://dead:8080", "http://good:3128", "direct"}},
      {" a:1 ;; b:2\t", "http", {"http://a:1", "http://b:2", "direct"}},
      {"a", "http", {"http://a", "direct"}},
      {"http://a:1;https://b:2", "http", {"http://a:1", "https://b:2", "direct"}},
      {"http=a:1;https=b:2;http=c:3", "http", {"http://a:1", "http://c:3", "direct"}},
      {"http=a:1;https=b:2", "https", {"http://b:2", "direct"}},
      {"HTTPS=https://b:2", "https", {"https://b:2", "direct"}},
      {"ftp=f:21;socks=s:1080", "https", {"socks4://s:1080", "direct"}},
      {"a:1;DIRECT;b:2", "http", {"http://a:1", "direct", "http://b:2"}},
      {"a:1;a:1", "http", {"http://a:1", "direct"}},
      {"http=;https=b:2", "http", {"direct"}},
      {"", "http", {"direct"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProxyCandidatesFromResolver(c.list, c.scheme), c.want) << c.list << " / " << c.scheme;
}

TEST(ProxyRulesTest, FailoverPassesOverAnUnreachableProxyForAWhile) {
  // Times are plain millisecond arguments, so the test moves the clock without sleeping. The first
  // proxy fails at 1000 and is still passed over at 2000, but is chosen again at 301000.
  const std::vector<std::string> list = {"http://dead:1", "http://alive:2", "direct"};
  ProxyFailover failover;
  EXPECT_EQ(failover.Choose(list, 0), "http://dead:1");
  EXPECT_TRUE(failover.OnUnreachable(list, "http://dead:1", 1000));
  EXPECT_EQ(failover.Choose(list, 1000), "http://alive:2");
  EXPECT_TRUE(failover.OnUnreachable(list, "http://alive:2", 2000)) << "direct is left";
  EXPECT_EQ(failover.Choose(list, 2000), "direct");
  // Minutes later the first is tried again: proxies come back.
  EXPECT_EQ(failover.Choose(list, 1000 + 5 * 60 * 1000), "http://dead:1");

  // With no "direct" to fall back on, OnUnreachable returns false once both entries have failed,
  // and Choose still returns a proxy instead of an empty string.
  const std::vector<std::string> only = {"http://a:1", "http://b:2"};
  ProxyFailover alone;
  EXPECT_TRUE(alone.OnUnreachable(only, "http://a:1", 0));
  EXPECT_FALSE(alone.OnUnreachable(only, "http://b:2", 0)) << "nothing else to try";
  EXPECT_EQ(alone.Choose(only, 0), "http://b:2") << "then the last, as the mirror's failure";
  EXPECT_EQ(ProxyFailover().Choose({}, 0), "");
}
