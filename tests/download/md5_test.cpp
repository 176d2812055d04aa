/*
 * Checks the MD5 code from raw digest to the text and file range built around it. Known digests
 * fix the one-call form, and piecewise hashing is then compared with that form. The remaining
 * tests cover writing a digest as hex, comparing it with a wide string, and choosing which bytes
 * of a file to hash.
 */
#include "digest/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "digest/file_md5.h"

namespace norr {
namespace {

std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  Md5Digest(text.data(), text.size(), digest);
  return HexDigest(digest, 16);
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hex, Md5Hex(c.input)) << c.input;
}

TEST(Md5, PaddingBoundariesAndPiecewiseUpdates) {
  // Lengths around the 56- and 64-byte padding edges, fed whole and in uneven pieces.
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  // A message needs one padding byte and eight length bytes: 55 + 9 = 64 fills a block exactly,
  // while 56 spills into a second. 119 and 120 repeat that edge one block later.
  for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 121u, 128u, 300u}) {
    uint8_t whole[16], pieces[16];
    Md5Digest(data.data(), len, whole);
    CMd5 md5;
    // Steps grow 1, 3, 7, 15, 31, 63, so pieces start at 0, 1, 4, 11, 26, 57 and 120 and cross
    // block boundaries unaligned. The last piece is cut to what remains.
    for (size_t at = 0, step = 1; at < len; at += step, step = step * 2 + 1)
      md5.Update(data.data() + at, std::min(step, len - at));
    md5.Final(pieces);
    EXPECT_EQ(0, memcmp(whole, pieces, 16)) << len;
  }
  // Known digest of one million "a" (a many-block message).
  std::string million(1000000, 'a');
  EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", Md5Hex(million));
}

TEST(Md5, HexDigestIsLowercaseTwoDigitsPerByte) {
  // 0x00 and 0x0f need their leading zero; without it the text would be shorter than two digits
  // per byte.
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ("000fa0ff", HexDigest(bytes, 4));
  EXPECT_EQ("", HexDigest(bytes, 0));
}

TEST(Md5, HexDigestMatchesInEitherLetterCaseOnly) {
  const std::string hex = "0fa9be00c1d2e3f4a5b6c7d8e9f0ab12";
  const struct {
    const wchar_t* expected;
    bool matches;
  } cases[] = {
      {L"0fa9be00c1d2e3f4a5b6c7d8e9f0ab12", true},
      {L"0FA9BE00C1D2E3F4A5B6C7D8E9F0AB12", true},
      {L"0Fa9bE00c1D2e3F4a5B6c7D8e9F0aB12", true},
      {L"0fa9be00c1d2e3f4a5b6c7d8e9f0ab13", false},
      {L"0fa9be00c1d2e3f4a5b6c7d8e9f0ab1", false},
      {L"0fa9be00c1d2e3f4a5b6c7d8e9f0ab12 ", false},
      {L"", false},
      // Only ASCII letters fold: a full-width digit is no digit.
      {L"0fa9be00c1d2e3f4a5b6c7d8e9f0ab1\xFF12", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.matches, HexDigestMatches(hex, c.expected)) << c.expected;
}

// 52428800 bytes is the limit. One byte more moves the start to offset 1 and keeps the length, so
// the first byte is left out. The last size exceeds 32 bits and would expose a truncated offset.
TEST(Md5, WindowCoversWholeFileUpTo50MiBElseTheTail) {
  EXPECT_EQ(0u, GetMd5Range(0).nLength);
  EXPECT_EQ(0u, GetMd5Range(52428800).nOffset);
  EXPECT_EQ(52428800u, GetMd5Range(52428800).nLength);
  EXPECT_EQ(1u, GetMd5Range(52428801).nOffset);
  EXPECT_EQ(52428800u, GetMd5Range(52428801).nLength);
  EXPECT_EQ(5368709120ULL - 52428800, GetMd5Range(5368709120ULL).nOffset);
}

}  // namespace
}  // namespace norr
