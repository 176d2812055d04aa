// What norr-get and the log say about a failed source: curl's words kept readable, its own
// account of a failure shown, the proxy named as the one that refused.
#include <gtest/gtest.h>

#include <string>

#include "source_error.h"

using namespace norr::p2sp;

TEST(SourceErrorWordsTest, TransportErrorsKeepAcronymsAndShowCurlsAccount) {
  struct Case {
    CURLcode code;
    const char* detail;
    const char* expected;
  };
  const Case cases[] = {
      // An acronym keeps its capitals; a plain word goes on in lower case.
      {CURLE_PEER_FAILED_VERIFICATION, "", "SSL peer certificate or SSH remote key was not OK"},
      {CURLE_WRITE_ERROR, "", "failed writing received data to disk/application"},
      // The error buffer tells which certificate check failed.
      {CURLE_PEER_FAILED_VERIFICATION,
       "SSL certificate problem: unable to get local issuer certificate\n",
       "SSL peer certificate or SSH remote key was not OK (SSL certificate problem: unable to "
       "get local issuer certificate)"},
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer",
       "connection broken (Recv failure: Connection reset by peer)"},
      // Nothing repeated when the buffer says only what the code says.
      {CURLE_WRITE_ERROR, "Failed writing received data to disk/application",
       "failed writing received data to disk/application"},
      // Our own words where they are precise, as the usage documents them.
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: nowhere.test", "host name not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DescribeTransportError(c.code, 0, c.detail), c.expected);
  }
}

TEST(SourceErrorWordsTest, AProxyRefusalNamesTheProxyNotTheMirror) {
  EXPECT_EQ(DescribeProxyRefusal(407, "http://user:secret@proxy.test:3128"),
            "the proxy proxy.test:3128 refused with HTTP 407: it asks for a user name and "
            "password it accepts");
  EXPECT_EQ(DescribeProxyRefusal(407, ""),
            "the proxy refused with HTTP 407: it asks for a user name and password it accepts");
  EXPECT_EQ(DescribeProxyRefusal(502, "127.0.0.1:8080"), "the proxy 127.0.0.1:8080 refused with HTTP 502");
  EXPECT_EQ(DescribeUnreachableProxy("http://u:p@dead.test:1", "connection refused", "direct"),
            "the proxy dead.test:1 cannot be reached (connection refused); connecting directly");
  EXPECT_EQ(DescribeUnreachableProxy("http://a:1", "host name not found", "socks5h://b:2"),
            "the proxy a:1 cannot be reached (host name not found); trying the proxy b:2");
}
