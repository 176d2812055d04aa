// Decoder and packer: hand-derived streams, crafted symbol sequences, round trips, and damaged
// input that must never push the decoder outside its buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/lzari_decode.h"
#include "engine/lzari_model.h"
#include "tests/engine/lzari_reference.h"
#include "tests/engine/test_files.h"
#include "tools/pack/lzari_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes into a buffer with a guard zone behind the declared size and checks the guard.
Bytes DecodeGuarded(const Bytes& packed) {
  const size_t size = LzariUnpackedSize(packed.data(), packed.size());
  constexpr size_t kGuard = 64;
  Bytes buffer(size + kGuard, 0xA5);
  EXPECT_EQ(size, LzariDecode(packed.data(), packed.size(), buffer.data()));
  for (size_t i = size; i < buffer.size(); ++i) {
    if (buffer[i] != 0xA5) {
      ADD_FAILURE() << "decoder wrote past the output at " << i;
      break;
    }
  }
  buffer.resize(size);
  return buffer;
}

Bytes Pack(const Bytes& data, LzariEncodeOptions options = {}) {
  Bytes packed;
  EXPECT_TRUE(LzariEncode(data.data(), data.size(), &packed, options));
  return packed;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

Bytes SampleText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"download", "engine", "the", "installer", "of", "game",
                                       "peer", "server", "\r\n", "verify", "size", "MD5 ", "  "};
  std::mt19937 random(seed);
  Bytes text;
  while (text.size() < size) {
    const char* word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    text.insert(text.end(), word, word + std::strlen(word));
    text.push_back(' ');
  }
  text.resize(size);
  return text;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The fixed position model, and the decoder's lookup of it.
TEST(LzariModel, PositionModelAndItsLookup) {
  const lzari::PositionModel& model = lzari::FixedPositionModel();
  EXPECT_EQ(28568u, model.position_cum[0]);
  EXPECT_EQ(0u, model.position_cum[4096]);
  EXPECT_EQ(10000u / 201, model.position_cum[0] - model.position_cum[1]);
  for (uint32_t x = 0; x < lzari::kPositionTotal; ++x) {
    const uint32_t p = model.position_of_count[x];
    ASSERT_LE(model.position_cum[p + 1], x);
    ASSERT_GT(model.position_cum[p], x);
  }
}

TEST(LzariDecode, HeaderOnlyAndShortDataGiveNothing) {
  const Bytes empty = {0, 0, 0, 0};
  EXPECT_EQ(0u, LzariUnpackedSize(empty.data(), empty.size()));
  EXPECT_EQ(0u, LzariDecode(empty.data(), empty.size(), nullptr));
  const Bytes shortData = {7, 0, 0};
  EXPECT_EQ(0u, LzariUnpackedSize(shortData.data(), shortData.size()));
  EXPECT_EQ(0u, LzariDecode(shortData.data(), shortData.size(), nullptr));
  EXPECT_EQ(0x04030201u, LzariUnpackedSize(Bytes{1, 2, 3, 4}.data(), 4));
}

// Worked out by hand from the coder's rules: "A" is symbol 66 of the initial model, which
// codes as the bits 1100101, closed by 01.
TEST(LzariDecode, HandDerivedSingleLiteral) {
  const Bytes packed = {1, 0, 0, 0, 0xCA, 0x80};
  EXPECT_EQ(Text("A"), DecodeGuarded(packed));
  EXPECT_EQ(packed, Pack(Text("A")));
}

TEST(LzariDecode, LiteralOnlyStream) {
  const Bytes data = SampleText(5000, 1);
  LzariStreamWriter writer(static_cast<uint32_t>(data.size()));
  for (uint8_t b : data) writer.AddLiteral(b);
  EXPECT_EQ(data, DecodeGuarded(writer.Finish()));
  EXPECT_EQ(data, DecodeGuarded(Pack(data, LzariEncodeOptions{false})));
}

// The ring starts with 4036 spaces before the first write position; a first match there copies
// spaces, also when it runs on into the bytes it has just written.
TEST(LzariDecode, FirstMatchReachesIntoTheSpaceFilledRing) {
  LzariStreamWriter writer(10 + 1 + 4);
  writer.AddMatch(10, 5);      // starts at 4030: six ring spaces, then its own output
  writer.AddLiteral('x');
  writer.AddMatch(4, 4035);    // starts at the write position: the oldest ring byte, a space
  EXPECT_EQ(Text("          x    "), DecodeGuarded(writer.Finish()));

  const Bytes indented = Text("            indented line\n            indented line\n");
  const Bytes packed = Pack(indented);
  EXPECT_EQ(indented, DecodeGuarded(packed));
  EXPECT_LT(packed.size(), Pack(indented, LzariEncodeOptions{false}).size());
}

TEST(LzariDecode, MatchLengthsAndPositionsAtTheirLimits) {
  LzariStreamWriter writer(4 + 60 + 3 + 60);
  for (char c : std::string("abcd")) writer.AddLiteral(static_cast<uint8_t>(c));
  writer.AddMatch(60, 3);     // overlapping copy of "abcd"
  writer.AddMatch(3, 0);      // the byte just written, three times
  writer.AddMatch(60, 4095);  // the oldest byte of the ring onwards
  const Bytes out = DecodeGuarded(writer.Finish());
  ASSERT_EQ(127u, out.size());
  EXPECT_EQ(0, std::memcmp(out.data(), "abcdabcdabcd", 12));
  EXPECT_EQ(Text("ddd"), Bytes(out.begin() + 64, out.begin() + 67));
  // 4096 bytes back lies ring space not yet overwritten by the 67 bytes written so far.
  EXPECT_EQ(Bytes(60, ' '), Bytes(out.begin() + 67, out.end()));
}

TEST(LzariDecode, StreamLongerThanTheHeaderStopsAtTheSize) {
  LzariStreamWriter writer(5);
  for (char c : std::string("abc")) writer.AddLiteral(static_cast<uint8_t>(c));
  writer.AddMatch(60, 2);
  EXPECT_EQ(Text("abcab"), DecodeGuarded(writer.Finish()));
}

TEST(LzariRoundTrip, RandomTextAndPeFilesOfManySizes) {
  const size_t sizes[] = {0, 1, 59, 60, 61, 4095, 4096, 4097, 65537, 3u << 20};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const Bytes random = RandomBytes(size, static_cast<uint32_t>(size));
    EXPECT_EQ(random, DecodeGuarded(Pack(random)));
    const Bytes text = SampleText(size, static_cast<uint32_t>(size) + 7);
    const Bytes packed = Pack(text);
    EXPECT_EQ(text, DecodeGuarded(packed));
    if (size >= 4096) {
      EXPECT_LT(packed.size(), size / 2);
    }
  }
  const std::vector<Bytes> peFiles = LoadSamplePeFiles();
  if (peFiles.empty()) GTEST_SKIP() << "no PE files on this machine";
  for (const Bytes& pe : peFiles) {
    ASSERT_GE(pe.size(), 2u);
    ASSERT_EQ('M', pe[0]);
    for (size_t size : sizes) {
      if (size > pe.size()) continue;
      const Bytes head(pe.begin(), pe.begin() + size);
      EXPECT_EQ(head, DecodeGuarded(Pack(head))) << size;
    }
    EXPECT_EQ(pe, DecodeGuarded(Pack(pe)));
  }
}

// The decoder's shortcuts change nothing: valid and garbage streams decode as the step-by-step
// reference decodes them.
TEST(LzariDecode, MatchesTheStepByStepReference) {
  std::mt19937 random(23);
  std::vector<Bytes> streams = {Pack(SampleText(100000, 9)), Pack(RandomBytes(50000, 4))};
  for (const Bytes& pe : LoadSamplePeFiles()) {
    const size_t head = std::min<size_t>(pe.size(), 300000);
    streams.push_back(Pack(Bytes(pe.begin(), pe.begin() + head)));
  }
  for (int round = 0; round < 100; ++round) {
    Bytes garbage = RandomBytes(random() % 5000, random());
    const uint32_t size = random() % 50000;
    garbage.insert(garbage.begin(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                     0, 0});
    streams.push_back(garbage);
  }
  for (const Bytes& stream : streams) {
    ASSERT_EQ(LzariReferenceDecode(stream.data(), stream.size()), DecodeGuarded(stream));
  }
}

// Damaged resources give output of the declared size and nothing outside it.
TEST(LzariDecode, TruncatedAndGarbageStreamsStayInBounds) {
  const Bytes data = SampleText(20000, 3);
  const Bytes packed = Pack(data);
  for (size_t cut = 4; cut < packed.size(); cut += 97) {
    Bytes truncated(packed.begin(), packed.begin() + cut);
    const Bytes out = DecodeGuarded(truncated);
    EXPECT_EQ(data.size(), out.size());
  }
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    Bytes garbage = RandomBytes(random() % 3000, random());
    const uint32_t size = random() % 70000;
    garbage.insert(garbage.begin(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                     static_cast<uint8_t>(size >> 16), 0});
    EXPECT_EQ(size, DecodeGuarded(garbage).size());
  }
  // One flipped bit changes bytes, never the length.
  Bytes flipped = packed;
  flipped[packed.size() / 2] ^= 0x10;
  const Bytes out = DecodeGuarded(flipped);
  EXPECT_EQ(data.size(), out.size());
  EXPECT_NE(data, out);
}

}  // namespace
