#include "config/link_format.h"

#include <gtest/gtest.h>

namespace norr {
namespace {

struct LinkCase {
  const wchar_t* link;
  uint64_t measuredSize;
  bool hasWebSource;
  const wchar_t* webSource;
  const wchar_t* composed;  // ComposeEngineLink result when there is a web source
};

const LinkCase kLinkCases[] = {
    // Prefix skipped; p2/b2 dropped; the opaque element stays.
    {L"pdown://abc|p2=5|b2=7|http://h.example/x/setup.exe", 999, true,
     L"http://h.example/x/setup.exe", L"PDown://abc|b2=999|http://h.example/x/setup.exe"},
    // No opaque element: "PDown://" runs straight into "|b2=".
    {L"http://h.example/setup.exe", 42, true, L"http://h.example/setup.exe",
     L"PDown://|b2=42|http://h.example/setup.exe"},
    // Case-insensitive prefix and element tests; empty elements do not exist; opaque elements
    // keep their order; the last http element is measured, and an earlier one stays a mirror
    // in its place.
    {L"PDOWN://a||b|HTTP://h/1.exe|c|Http://h/2.exe|", 5, true, L"Http://h/2.exe",
     L"PDown://a|b|HTTP://h/1.exe|c|b2=5|Http://h/2.exe"},
    {L"http://m1/s.exe|http://m2/s.exe", 7, true, L"http://m2/s.exe",
     L"PDown://http://m1/s.exe|b2=7|http://m2/s.exe"},
    {L"P2=1|B2=3|x", 0, false, L"", nullptr},
    {L"pdown://", 0, false, L"", nullptr},
    // Beside an http element, https elements stay opaque (the engine's mirrors, in order).
    {L"https://h/s.exe|http://h/t.exe", 3221225472ULL, true, L"http://h/t.exe",
     L"PDown://https://h/s.exe|b2=3221225472|http://h/t.exe"},
    // A link of https mirrors only: the last one names the file and is measured.
    {L"pdown://https://a/s.exe|x=1|HTTPS://b/t.exe", 9, true, L"HTTPS://b/t.exe",
     L"PDown://https://a/s.exe|x=1|b2=9|HTTPS://b/t.exe"},
};

TEST(LinkFormat, SplitsAndComposesEngineLinks) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(testing::Message() << c.link);
    DownloadLinkParts parts = SplitDownloadLink(c.link);
    EXPECT_EQ(c.hasWebSource, parts.hasWebSource);
    EXPECT_EQ(std::wstring(c.webSource), parts.webSource);
    if (c.composed != nullptr) {
      EXPECT_EQ(std::wstring(c.composed), ComposeEngineLink(parts, c.measuredSize));
    }
  }
}

TEST(LinkFormat, OpaqueElementsKeptVerbatimInOrder) {
  DownloadLinkParts parts = SplitDownloadLink(L"pDoWn://z=1|p2=x|y=2|b2=9|w=3");
  ASSERT_EQ(3u, parts.opaqueElements.size());
  EXPECT_EQ(L"z=1", parts.opaqueElements[0]);
  EXPECT_EQ(L"y=2", parts.opaqueElements[1]);
  EXPECT_EQ(L"w=3", parts.opaqueElements[2]);
}

TEST(LinkFormat, LastUrlSegment) {
  EXPECT_EQ(L"b.exe", LastUrlSegment(L"http://h/a/b.exe"));
  EXPECT_EQ(L"", LastUrlSegment(L"http://h/dir/"));
  EXPECT_EQ(L"HarbelSetup.exe", LastUrlSegment(L"HarbelSetup.exe"));
  EXPECT_EQ(L"s.exe?v=1%202", LastUrlSegment(L"http://h/s.exe?v=1%202"));
}

struct NameCase {
  const wchar_t* segment;
  const wchar_t* expected;  // L"" = refused
};

const NameCase kNameCases[] = {
    {L"setup.exe", L"setup.exe"},
    {L"setup%20v2.exe", L"setup%20v2.exe"},        // escapes stay as they are
    {L"setup.exe?v=2&t=1", L"setup.exe_v=2&t=1"},  // query stays, "?" cannot
    {L"", L""},
    {L".", L""},
    {L"..", L""},
    {L"...", L""},
    {L" . ", L""},
    {L"..\\..\\Windows\\evil.exe", L".._.._Windows_evil.exe"},  // no way out of the directory
    {L"c:evil.exe", L"c_evil.exe"},                             // no drive-relative path
    {L"a<b>c*d\"e|f.exe", L"a_b_c_d_e_f.exe"},
    {L"\x01tab\there.exe", L"_tab_here.exe"},
    {L"CON", L""},
    {L"con.exe", L""},
    {L"Nul .txt", L""},
    {L"COM1.exe", L""},
    {L"lpt9", L""},
    {L"COM10.exe", L"COM10.exe"},
    {L"CONSOLE.exe", L"CONSOLE.exe"},
    {L"AUXsetup.exe", L"AUXsetup.exe"},
};

TEST(LinkFormat, InstallerFileNamesAreSafeOrRefused) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(testing::Message() << "segment #" << (&c - kNameCases));
    EXPECT_EQ(std::wstring(c.expected), MakeSafeFileName(c.segment));
  }
}

TEST(LinkFormat, OverlongFileNameRefused) {
  EXPECT_EQ(std::wstring(200, L'a'), MakeSafeFileName(std::wstring(200, L'a')));
  EXPECT_EQ(L"", MakeSafeFileName(std::wstring(201, L'a')));
}

}  // namespace
}  // namespace norr

namespace norr {
namespace {

// Whatever a server puts into the link, the name stays one plain component of the directory.
TEST(LinkFormat, NoSegmentYieldsAPathOutOfTheDirectory) {
  const wchar_t alphabet[] = L"aZ09.. \\/:*?\"<>|%\x01\x7f\x6e38CONULPTX";
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::wstring segment;
    int length = static_cast<int>((seed >> 16) % 12);
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      segment.push_back(alphabet[(seed >> 16) % (sizeof(alphabet) / sizeof(wchar_t) - 1)]);
    }
    seed = seed * 1103515245u + 12345u;
    const std::wstring name = MakeSafeFileName(segment);
    if (name.empty()) continue;
    EXPECT_EQ(std::wstring::npos, name.find_first_of(L"\\/:*?\"<>|\x01\x7f")) << round;
    EXPECT_NE(std::wstring::npos, name.find_first_not_of(L". ")) << round;
    EXPECT_FALSE(MakeSafeFileName(name).empty()) << round;  // stable once safe
  }
}

}  // namespace
}  // namespace norr
