// The file name norr-get takes from a link must stay inside the chosen directory.
#include <gtest/gtest.h>

#include <string>

#include "output_path.h"

using namespace norr::p2sp;

// The name is the last path segment with its escapes decoded. The query and fragment are cut off
// first, since "?name=x/y.exe" holds a slash that would otherwise be taken for the path's last
// one.
TEST(OutputPathTest, NamesTheLinkGives) {
  struct Case {
    const char* link;
    const char* name;
  };
  // "console.exe" and "com0" guard against matching device names too broadly: a shared prefix or
  // an unreserved digit must not cause a refusal.
  const Case cases[] = {
      {"http://h/%E4%B8%AD%E6%96%87.zip", "\xE4\xB8\xAD\xE6\x96\x87.zip"},
      {"https://h/dir/a%20b%2Bc.bin", "a b+c.bin"},
      {"http://h/a b.bin", "a b.bin"},
      {"http://h/dir/file.zip?name=x/y.exe#frag/z", "file.zip"},
      {"http://h/100%.bin", "100%.bin"},  // no two hex digits: the "%" stays
      {"http://h/%zz%4", "%zz%4"},
      {"http://h/console.exe", "console.exe"},
      {"http://h/com0", "com0"},
      {"pdown://http://a/first.exe|http://b/second.exe|b2=5", "first.exe"},
      {"pdown://b2=5|http://a/only.bin", "only.bin"},
  };
  for (const Case& c : cases) {
    std::string name, why;
    EXPECT_TRUE(NameFromLink(c.link, &name, &why)) << c.link << ": " << why;
    EXPECT_EQ(name, c.name) << c.link;
  }
}

// The checks have to see the decoded name, because "%2F", "%5C" and "%3A" only then turn into
// separators or a colon. Device names are refused in any letter case and with any extension, even
// with a space before the dot as in "prn%20.txt". Windows drops a trailing dot or space, so those
// names are refused too.
TEST(OutputPathTest, HostileOrMissingNamesAreRefused) {
  const char* const links[] = {
      "http://h/..%2F..%2Fx",
      "http://h/..%5C..%5Cx",
      "http://h/a%5Cb",
      "http://h/a%2Fb",
      "http://h/%00",
      "http://h/x%00.exe",
      "http://h/a%0Ab",
      "http://h/a%7F",
      "http://h/%2E%2E",
      "http://h/..",
      "http://h/.",
      "http://h/c%3Ax",
      "http://h/a%3F",
      "http://h/nul.txt",
      "http://h/con",
      "http://h/CON",
      "http://h/Aux.tar.gz",
      "http://h/prn%20.txt",
      "http://h/COM1",
      "http://h/lpt9.log",
      "http://h/file.",
      "http://h/file%20",
      "http://h/dir/",
      "http://h",
      "http://h?x=/a.bin",
      "pdown://http://a/dir/|http://b/good.bin",  // the first mirror decides
  };
  for (const char* link : links) {
    // Fresh strings for each link, so a reason left from the previous one cannot satisfy the check
    // below.
    std::string name, why;
    EXPECT_FALSE(NameFromLink(link, &name, &why)) << link << " gave \"" << name << "\"";
    EXPECT_FALSE(why.empty()) << link;
  }
}

TEST(OutputPathTest, WhyNamesTheProblemSafely) {
  std::string name, why;
  ASSERT_FALSE(NameFromLink("http://h/dir/", &name, &why));
  EXPECT_EQ(why, "the URL ends without a file name");
  ASSERT_FALSE(NameFromLink("http://h/a%0Ab%5C", &name, &why));
  // The newline is escaped again for display, while the decoded backslash is printed as it is.
  EXPECT_EQ(why, "\"a%0Ab\\\" is not a plain file name") << "no raw control character printed";
}

TEST(OutputPathTest, DirectoryJoinsRelativeNamesOnly) {
#ifdef _WIN32
  const std::string sep = "\\";
  EXPECT_EQ(OutputPath("C:", "f.bin"), "C:f.bin") << "C: is the drive's working directory";
  EXPECT_EQ(OutputPath("d", "C:\\f.bin"), "C:\\f.bin");
  EXPECT_EQ(OutputPath("d\\", "f.bin"), "d\\f.bin");
#else
  const std::string sep = "/";
#endif
  // An empty directory adds no separator, which would turn the name into a path from the root.
  EXPECT_EQ(OutputPath("", "f.bin"), "f.bin");
  EXPECT_EQ(OutputPath("d", "f.bin"), "d" + sep + "f.bin");
  // A "/" already at the end is kept and not doubled, on Windows as well.
  EXPECT_EQ(OutputPath("d/", "f.bin"), "d/f.bin");
  EXPECT_EQ(OutputPath("d", "sub/f.bin"), "d" + sep + "sub/f.bin") << "-o may name a subdirectory";
  EXPECT_EQ(OutputPath("d", "/abs/f.bin"), "/abs/f.bin");
}
