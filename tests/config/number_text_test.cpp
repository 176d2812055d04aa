/*
 * Runs tables of texts through three number parsers that differ in base and in failure: content
 * lengths turn unusable text into 0, game sizes return false and leave the output alone, and
 * decimal longs clamp to the 32-bit range.
 */
#include "config/number_text.h"

#include <gtest/gtest.h>

namespace norr {
namespace {

// The prefix picks the base: 0x10 is 16 and 010 is octal 8, where ParseDecimalLongText reads 10.
TEST(NumberText, ContentLengthFollowsBaseZeroRules) {
  const struct {
    const wchar_t* text;
    uint64_t value;
  } cases[] = {
      {L"0x10", 16},
      {L"  10240", 10240},
      {L"010", 8},
      {L"abc", 0},
      {L"", 0},
      {L"5368709120", 5368709120ULL},
      {L"18446744073709551615", UINT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseContentLengthText(c.text)) << c.text;
  EXPECT_EQ(0u, ParseContentLengthText(nullptr));
}

TEST(NumberText, GameSizeNeedsLeadingDigits) {
  // Digits are read up to the first other character, so 0x10 succeeds with 0.
  const struct {
    const wchar_t* text;
    bool parsed;
    uint64_t value;
  } cases[] = {
      {L"3221225472", true, 3221225472ULL},
      {L"  123 ", true, 123},
      {L"12abc", true, 12},
      {L"abc", false, 77},
      {L"", false, 77},
      {L"-5", false, 77},
      {L"0x10", true, 0},
      {L"18446744073709551615", true, UINT64_MAX},
      {L"18446744073709551616", false, 77},  // does not fit: left alone rather than wrapped
  };
  for (const auto& c : cases) {
    // Set again for each row, so that a refused text is seen to leave 77 in place.
    uint64_t value = 77;
    EXPECT_EQ(c.parsed, ParseGameSizeText(c.text, &value)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
}

// The game number of the build identity reaches the game hall as "-gid:%d".
TEST(NumberText, DecimalLongFollowsBaseTenRules) {
  const struct {
    const wchar_t* text;
    int32_t value;
  } cases[] = {
      {L"1234", 1234},
      {L"  42xyz", 42},
      {L"0x10", 0},
      {L"010", 10},
      {L"-7", -7},
      {L"+7", 7},
      {L"abc", 0},
      {L"", 0},
      {L"2147483647", 2147483647},
      {L"2147483648", 2147483647},
      {L"99999999999999999999", 2147483647},
      {L"-2147483648", INT32_MIN},
      {L"-2147483649", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseDecimalLongText(c.text)) << c.text;
  EXPECT_EQ(0, ParseDecimalLongText(nullptr));
}

}  // namespace
}  // namespace norr
