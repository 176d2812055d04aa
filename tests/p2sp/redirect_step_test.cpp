// Where a redirect leads, and which ones the engine refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redirect_step.h"

namespace norr::p2sp {
namespace {

TEST(RedirectStepTest, ResolvesAgainstTheAnsweringUrlAndRefusesUnsafeSteps) {
  const std::vector<std::string> none;
  const std::vector<std::string> five = {"http://a/1", "http://a/2", "http://a/3", "http://a/4",
                                         "http://a/5"};
  struct Case {
    const char* name;
    std::string current, location;
    std::vector<std::string> visited;
    std::string url;      // followed to this, or
    std::string refusal;  // refused, the reason containing this
  } cases[] = {
      {"absolute", "http://a/x", "http://b:81/y?q=1", none, "http://b:81/y?q=1", ""},
      {"absolute path", "http://a:8080/d/x?s=1", "/y", none, "http://a:8080/y", ""},
      {"relative path", "https://a/d/x", "y/z", none, "https://a/d/y/z", ""},
      {"scheme relative", "https://a/x", "//c/y", none, "https://c/y", ""},
      {"http to https", "http://a/x", "https://b/y", none, "https://b/y", ""},
      {"http to https on the way", "https://b/y", "https://c/z", {"http://a/x"}, "https://c/z",
       ""},
      {"https to http", "https://a/x", "http://a/x", none, "", "from https to plain http"},
      {"https to http after http", "https://b/y", "http://c/z", {"http://a/x"}, "",
       "from https to plain http"},
      {"https to http by a relative scheme", "https://a/x", "HTTP://a/y", none, "",
       "from https to plain http"},
      {"ftp", "http://a/x", "ftp://a/x", none, "", "not http or https"},
      {"file", "https://a/x", "file:///etc/passwd", none, "", "not http or https"},
      {"to itself", "http://a/loop", "/loop", none, "", "too many redirects"},
      {"back to an earlier one", "http://a/2", "/1", {"http://a/1"}, "", "too many redirects"},
      {"the fifth hop", "http://a/5", "/6", {"http://a/1", "http://a/2", "http://a/3",
                                              "http://a/4"}, "http://a/6", ""},
      {"a sixth hop", "http://a/6", "/7", five, "", "too many redirects"},
      {"no address", "http://a/x", "", none, "", "without an address"},
  };
  for (const Case& c : cases) {
    const RedirectStep step = NextRedirect(c.current, c.location, c.visited);
    if (c.refusal.empty()) {
      EXPECT_TRUE(step.follow) << c.name << ": " << step.refusal;
      EXPECT_EQ(step.url, c.url) << c.name;
    } else {
      EXPECT_FALSE(step.follow) << c.name << ": " << step.url;
      EXPECT_NE(step.refusal.find(c.refusal), std::string::npos) << c.name << ": " << step.refusal;
    }
  }
}

TEST(RedirectStepTest, OnlyStatusesThatLeadOnAreRedirects) {
  for (long status : {301L, 302L, 303L, 307L, 308L}) EXPECT_TRUE(IsRedirectStatus(status)) << status;
  for (long status : {200L, 206L, 300L, 304L, 305L, 404L}) EXPECT_FALSE(IsRedirectStatus(status)) << status;
}

}  // namespace
}  // namespace norr::p2sp
