// The machine-id library's fixed-buffer text helpers: nothing is ever written past a buffer.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "machineid/machine_facts.h"

namespace {

// The capacity passed is 20 although the array holds 24, so the last four characters act as a
// guard. "Guid=abc\n" takes 9 characters, "Serial=12\n" another 10, and the terminator fills the
// twentieth.
TEST(MachineFacts, AppendsReadableFactsAndRefusesWhatDoesNotFit) {
  wchar_t text[24];
  std::wmemset(text, L'#', 24);
  text[0] = L'\0';
  EXPECT_TRUE(AppendMachineFact(text, 20, L"Guid", L"abc"));
  EXPECT_TRUE(AppendMachineFact(text, 20, L"Empty", L""));  // unreadable: left out
  EXPECT_EQ(std::wstring(L"Guid=abc\n"), text);
  // "Serial=123\n" and its terminator need one character more than the 20 allow.
  EXPECT_FALSE(AppendMachineFact(text, 20, L"Serial", L"123"));
  // A refused fact leaves the earlier text as it was, with no partial line and the terminator
  // still in place.
  EXPECT_EQ(std::wstring(L"Guid=abc\n"), text);
  EXPECT_TRUE(AppendMachineFact(text, 20, L"Serial", L"12"));
  EXPECT_EQ(std::wstring(L"Guid=abc\nSerial=12\n"), text);
  EXPECT_EQ(L'#', text[20]);
}

// Hex digits come out in upper case with leading zeros kept, two per byte: 0x00 gives "00" and
// 0x9f gives "9F".
TEST(MachineFacts, NumbersAndDigests) {
  wchar_t out[40];
  const struct {
    uint32_t nValue;
    const wchar_t* pszText;
  } numbers[] = {{0, L"0"}, {7, L"7"}, {1234567890, L"1234567890"}, {4294967295u, L"4294967295"}};
  for (const auto& n : numbers) {
    DecimalText(n.nValue, out);
    EXPECT_EQ(std::wstring(n.pszText), out);
  }
  const uint8_t bytes[] = {0x00, 0x9f, 0xA0, 0xff};
  HexText(bytes, 4, out);
  EXPECT_EQ(std::wstring(L"009FA0FF"), out);
}

TEST(MachineFacts, CopyIdentifierNeedsRoomForTheTerminator) {
  wchar_t buffer[8];
  std::wmemset(buffer, L'#', 8);
  // Eight characters need nine places with the terminator, and the refusal happens before the
  // buffer is touched.
  EXPECT_FALSE(CopyIdentifier(L"ABCDEFGH", buffer, 8));
  EXPECT_EQ(L'#', buffer[0]);
  EXPECT_FALSE(CopyIdentifier(L"", buffer, 8));
  EXPECT_FALSE(CopyIdentifier(L"A", buffer, 0));
  EXPECT_FALSE(CopyIdentifier(L"A", nullptr, 8));
  EXPECT_TRUE(CopyIdentifier(L"ABCDEFG", buffer, 8));
  EXPECT_EQ(std::wstring(L"ABCDEFG"), buffer);
}

}  // namespace
