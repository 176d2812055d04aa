/*
 * Checks SHA-256 by feeding the same bytes in one call and in growing pieces and comparing both
 * results with fixed hex digests. The helpers turn a raw digest into hex text, so a failure prints
 * readable values. Since both routes are held to the same constants, a mistake they share still
 * shows. A final test mixes empty updates with real data.
 */
#include "digest/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "digest/file_md5.h"

namespace norr {
namespace {

std::string Sha256Hex(const void* data, size_t size) {
  uint8_t digest[CSha256::kDigestSize];
  Sha256Digest(data, size, digest);
  return HexDigest(digest, sizeof digest);
}

std::string Sha256Hex(const std::string& text) { return Sha256Hex(text.data(), text.size()); }

// Fed in pieces of 1, 3, 7, 15... bytes, so that pieces straddle the 64-byte blocks.
std::string Sha256HexPiecewise(const uint8_t* data, size_t size) {
  // One object takes all the pieces in order and is finished once. For 65 bytes the pieces are 1,
  // 3, 7, 15, 31 and a last one cut to 8, which crosses the block boundary at 64.
  CSha256 sha;
  for (size_t at = 0, step = 1; at < size; at += step, step = step * 2 + 1)
    sha.Update(data + at, std::min(step, size - at));
  uint8_t digest[CSha256::kDigestSize];
  sha.Final(digest);
  return HexDigest(digest, sizeof digest);
}

TEST(Sha256, StandardVectors) {
  const struct {
    // A std::string rather than a pointer, because one input is built at run time and its length
    // is taken from the object.
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The size is printed instead of the text, as one input is a million characters long.
    EXPECT_EQ(c.hex, Sha256Hex(c.input)) << c.input.size() << " bytes";
    EXPECT_EQ(c.hex, Sha256HexPiecewise(reinterpret_cast<const uint8_t*>(c.input.data()),
                                        c.input.size()))
        << c.input.size() << " bytes in pieces";
  }
}

TEST(Sha256, LengthsAroundTheBlockAndPaddingEdges) {
  // Byte i is (i * 31 + 7) mod 256; digests from Python's hashlib.
  std::vector<uint8_t> data(300);
  // The cast keeps the low eight bits: i = 9 gives 286, stored as 30. The digests below hold for
  // exactly this pattern, so changing the formula means computing them anew.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  const struct {
    size_t size;
    const char* hex;
  } cases[] = {
      {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
      {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
      {57, "5b46e502092be01b1100193e089fdda95638c12e19a1d24f308eb2c3d3ae849d"},
      {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
      {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
      {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
      {119, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
      {120, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
      {121, "614571410beab3df68d50132a341d338575653da8374c630441bbe380b9b3136"},
      {128, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
      {300, "4ebe2a8bd5ece93fb899b68e8a5fe64464b2058a5ddca6c079bc907930aa3003"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.hex, Sha256Hex(data.data(), c.size)) << c.size;
    EXPECT_EQ(c.hex, Sha256HexPiecewise(data.data(), c.size)) << c.size << " in pieces";
  }
}

TEST(Sha256, EmptyUpdatesChangeNothing) {
  CSha256 sha;
  // A null pointer is accepted when the size is zero. It is tried before any data and again with
  // three bytes pending, and the digest must still be that of "abc".
  sha.Update(nullptr, 0);
  sha.Update("abc", 3);
  sha.Update(nullptr, 0);
  uint8_t digest[CSha256::kDigestSize];
  sha.Final(digest);
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            HexDigest(digest, sizeof digest));
}

}  // namespace
}  // namespace norr
