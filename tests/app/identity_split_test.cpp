#include <gtest/gtest.h>

#include <string>

#include "identity/build_identity.h"

namespace {

struct SplitCase {
  const wchar_t* stamp;
  const wchar_t* guid;
  const wchar_t* game;
  const wchar_t* channel;
  bool present;
};

class SplitStampTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStampTest, SplitsIntoFields) {
  const SplitCase& c = GetParam();
  const norr::BuildIdentity id = norr::SplitStamp(c.stamp);
  EXPECT_EQ(id.guid, c.guid);
  EXPECT_EQ(id.gameNumber, c.game);
  EXPECT_EQ(id.channel, c.channel);
  EXPECT_EQ(id.present, c.present);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, SplitStampTest,
    ::testing::Values(
        SplitCase{L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}_1234_chan_nel_x",
                  L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", L"1234", L"chan_nel_x", true},
        SplitCase{L"G_1_c", L"G", L"1", L"c", true},
        SplitCase{L"G_1_", L"G", L"1", L"", true},                 // empty channel still counts
        SplitCase{L"_1234_chan", L"", L"", L"", true},              // leading "_": no GUID
        SplitCase{L"G_1234", L"G", L"", L"", false},                // one "_": GUID kept only
        SplitCase{L"G__chan", L"G", L"", L"", false},               // empty game number
        SplitCase{L"plain description", L"", L"", L"", true},       // no "_" at all
        SplitCase{L"", L"", L"", L"", false},                       // unstamped
        SplitCase{L"_", L"", L"", L"", true}));

TEST(CutStampValue, StopsAtNulAt128OrAtTheEndOfTheBlock) {
  const std::wstring longText(200, L'x');
  EXPECT_EQ(norr::CutStampValue(longText.c_str(), longText.size()).size(), 128u);
  const wchar_t withNul[] = L"ab\0cd";
  EXPECT_EQ(norr::CutStampValue(withNul, 5), L"ab");
  // A value whose NUL lies beyond the block is cut at the block's end, never read past it.
  const wchar_t noNul[4] = {L'a', L'b', L'c', L'd'};
  EXPECT_EQ(norr::CutStampValue(noNul, 3), L"abc");
  EXPECT_EQ(norr::CutStampValue(nullptr, 10), L"");
}

TEST(CutStampValue, CutHappensBeforeTheSplit) {
  // 130 characters whose second "_" lies past the cut: the channel loses its tail.
  std::wstring stamp = L"G_7_" + std::wstring(126, L'c');
  const norr::BuildIdentity id = norr::SplitStamp(norr::CutStampValue(stamp.c_str(), stamp.size()));
  EXPECT_EQ(id.channel.size(), 124u);
}

TEST(IdentityErrorTag, FormatsErrorAndStage) {
  EXPECT_EQ(norr::FormatIdentityErrorTag(0, 0), L"0E0");
  EXPECT_EQ(norr::FormatIdentityErrorTag(1813, 1), L"1813E1");
}

}  // namespace
