// How the state file's stored texts read.
#include "state/settings_parse.h"

#include <gtest/gtest.h>

namespace {

// Leading blanks and a plus sign are skipped and reading stops at the first other character, so "
// +77x" gives 77. Zero, a negative number, text without digits and a number beyond 64 bits all
// give the default.
TEST(SettingsParseTest, HarbelSizeReadsTheFullSixtyFourBitCount) {
  const struct {
    const wchar_t* text;
    uint64_t size;
  } cases[] = {
      {L"", kDefaultHarbelSize},
      {L"0", kDefaultHarbelSize},
      {L"abc", kDefaultHarbelSize},
      {L"12345", 12345},
      {L"  +77x", 77},
      {L"2147483648", 2147483648ull},
      {L"4294967296", 4294967296ull},
      {L"6442450944", 6442450944ull},
      {L"-2147483648", kDefaultHarbelSize},  // what older copies wrote for 2 GiB
      {L"99999999999999999999999", kDefaultHarbelSize},
  };
  for (const auto& c : cases) EXPECT_EQ(c.size, ParseHarbelSize(c.text)) << c.text;
  EXPECT_EQ(L"6442450944", FormatHarbelSize(6442450944ull));
  // What is written must read back unchanged, also above 32 bits.
  EXPECT_EQ(6442450944ull, ParseHarbelSize(FormatHarbelSize(6442450944ull)));
}

TEST(SettingsParseTest, FlagsAndQuitAnswersAreExact) {
  EXPECT_TRUE(ParseStateFlag(L"1"));
  // "01" and " 1" would pass if read as numbers; the whole text must be "1".
  for (const wchar_t* t : {L"", L"0", L"01", L" 1", L"true"}) EXPECT_FALSE(ParseStateFlag(t)) << t;
  EXPECT_TRUE(IsQuitAnswer(L"1"));
  EXPECT_TRUE(IsQuitAnswer(L"2"));
  for (const wchar_t* t : {L"", L"0", L"3", L"12", L"2 "}) EXPECT_FALSE(IsQuitAnswer(t)) << t;
}

// Only the menu's choices are limits: a hand-edited or foreign value means none.
TEST(SettingsParseTest, SpeedLimitIsOneOfTheChoicesOrNone) {
  const struct {
    const wchar_t* text;
    uint64_t limit;
  } cases[] = {{L"4194304", 4194304}, {L"2097152", 2097152}, {L"1048576", 1048576},
               {L"524288", 524288},   {L"0", 0},             {L"", 0},
               {L"1000", 0},          {L" 524288", 0},       {L"524288x", 0},
               {L"-1048576", 0},      {L"18446744073709551616", 0}};
  for (const auto& c : cases) EXPECT_EQ(c.limit, ParseSpeedLimit(c.text)) << c.text;
}

}  // namespace
