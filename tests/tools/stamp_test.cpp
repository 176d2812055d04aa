// The stamp tool's parsers on hand-made and damaged input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/stamp/pe_image.h"
#include "tools/stamp/version_stamp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds version blocks by hand and feeds them, whole, cut short or with flipped bits, to the code
// that finds, reads and overwrites strings in a program's version resource. Node lays out one
// entry, and VersionBlock nests entries into a complete block, from the strings outwards. The
// search returns slots, which are positions and sizes within the buffer, so reading and writing
// take the same buffer again. The PE reader and the UTF-8 conversion get malformed input too.
void Pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// Stores the low byte first. Both bytes must already exist, as nothing is appended.
void PutU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = v & 0xff;
  b[at + 1] = v >> 8;
}

// One version-block node laid out as resource compilers write it.
Bytes Node(const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
           const Bytes& children) {
  // Reserves the three header words: total length, value length and type. Padding is counted from
  // the node's own start, so it matches the alignment within the whole block only while the node
  // is placed at a multiple of four.
  Bytes b(6, 0);
  for (char16_t c : key + u'\0') {
    b.push_back(c & 0xff);
    b.push_back(c >> 8);
  }
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  Pad4(b);
  b.insert(b.end(), children.begin(), children.end());
  // The length covers the children, so it is filled in last. It has 16 bits, which limits a node
  // to 65535 bytes.
  PutU16(b, 0, static_cast<uint16_t>(b.size()));
  PutU16(b, 2, valueLength);
  PutU16(b, 4, type);
  return b;
}

Bytes Text(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s + u'\0') {
    b.push_back(c & 0xff);
    b.push_back(c >> 8);
  }
  return b;
}

// `extra` string entries follow the description (key, value; a null value: declared empty,
// no bytes, as some resource compilers write an empty string).
Bytes VersionBlock(const std::u16string& description,
                   const std::vector<std::pair<std::u16string, const char16_t*>>& extra = {}) {
  Bytes desc = Node(u"FileDescription", Text(description),
                    static_cast<uint16_t>(description.size() + 1), 1, {});
  Pad4(desc);
  // Placed before the description, so the search has to step over another string to reach it.
  Bytes other = Node(u"ProductName", Text(u"Norr"), 5, 1, {});
  Pad4(other);
  Bytes strings = other;
  strings.insert(strings.end(), desc.begin(), desc.end());
  for (const auto& [key, value] : extra) {
    const std::u16string text = value ? value : u"";
    // An empty string is written as one NUL with length 1, a null value as length 0 with no bytes.
    // A reader must accept both as empty.
    Bytes entry = value ? Node(key, Text(text), static_cast<uint16_t>(text.size() + 1), 1, {})
                        : Node(key, {}, 0, 1, {});
    Pad4(entry);
    strings.insert(strings.end(), entry.begin(), entry.end());
  }
  Bytes table = Node(u"080404b0", {}, 0, 1, strings);
  Pad4(table);
  Bytes info = Node(u"StringFileInfo", {}, 0, 1, table);
  Pad4(info);
  Bytes fixed(52, 0);
  // Type 0 marks a binary value, whose length counts bytes: 52 for the fixed version data. The
  // text values above count UTF-16 units including the NUL, as with 5 for "Norr".
  return Node(u"VS_VERSION_INFO", fixed, 52, 0, info);
}

TEST(VersionStamp, FindsTheDescriptionAndItsRoom) {
  const Bytes block = VersionBlock(std::u16string(128, u'#'));
  const auto slots = norr::stamp::FindDescriptionSlots(block, 0, block.size());
  ASSERT_EQ(slots.size(), 1u);
  // The value was stored with 129 units. The capacity leaves out the one needed for the closing
  // NUL.
  EXPECT_EQ(norr::stamp::StampCapacity(slots[0]), 128u);
  EXPECT_EQ(norr::stamp::ReadSlot(block, slots[0]), std::u16string(128, u'#'));
}

TEST(VersionStamp, WriteClearsTheRestOfTheSlot) {
  Bytes block = VersionBlock(std::u16string(128, u'#'));
  const auto slot = norr::stamp::FindDescriptionSlots(block, 0, block.size()).at(0);
  norr::stamp::WriteSlot(block, slot, u"G_1_c");
  EXPECT_EQ(norr::stamp::ReadSlot(block, slot), u"G_1_c");
  // "G_1_c" fills units 0 to 4, so both bytes of each unit from 5 to the end of the room must be
  // zero. Otherwise part of the old '#' text would remain behind the stamp.
  for (size_t i = 5; i < slot.roomChars; ++i) {
    EXPECT_EQ(block[slot.offset + 2 * i] | block[slot.offset + 2 * i + 1], 0) << i;
  }
  // Nothing outside the slot changed: the block still parses the same way.
  EXPECT_EQ(norr::stamp::FindDescriptionSlots(block, 0, block.size()).size(), 1u);
}

TEST(VersionStamp, SmallPlaceholderLimitsTheStamp) {
  const Bytes block = VersionBlock(u"abc");
  const auto slot = norr::stamp::FindDescriptionSlots(block, 0, block.size()).at(0);
  // Just an upper bound, since padding after the value may count as room.
  EXPECT_LT(norr::stamp::StampCapacity(slot), 10u);
}

TEST(VersionStamp, DamagedBlocksNeverLeadOutside) {
  const Bytes good = VersionBlock(std::u16string(128, u'#'));
  for (size_t cut = 0; cut < good.size(); ++cut) {
    // The buffer keeps its full size and only the stated size shrinks. Lengths inside the block
    // then point past the limit, and a slot that followed them would end beyond cut.
    const auto slots = norr::stamp::FindDescriptionSlots(good, 0, cut);
    for (const auto& s : slots) EXPECT_LE(s.offset + 2 * s.roomChars, cut);
  }
  // A fixed seed gives the same damage in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes damaged = good;
    for (int flips = 0; flips < 4; ++flips) damaged[rng() % damaged.size()] ^= 1u << (rng() % 8);
    for (const auto& s : norr::stamp::FindDescriptionSlots(damaged, 0, damaged.size())) {
      EXPECT_LE(s.offset + 2 * s.roomChars, damaged.size());
    }
  }
  EXPECT_TRUE(norr::stamp::FindDescriptionSlots(good, good.size() + 1, 4).empty());
}

TEST(VersionStamp, ReadsTheTrustedPublisherBesideTheIdentity) {
  const struct {
    const char* what;
    std::vector<std::pair<std::u16string, const char16_t*>> extra;
    std::u16string expected;
    // Tells an empty string from a missing one: both have the expected text u"", but the first
    // yields one slot and the second none.
    size_t found;
  } cases[] = {
      {"a name", {{u"TrustedPublisher", u"星海 Games, Inc."}}, u"星海 Games, Inc.", 1},
      {"a thumbprint", {{u"TrustedPublisher", u"4cec689c42ea754913740d425f3652cecee0fcee0c76aca9072522ff50f82a04"}},
       u"4cec689c42ea754913740d425f3652cecee0fcee0c76aca9072522ff50f82a04", 1},
      {"empty with its NUL", {{u"TrustedPublisher", u""}}, u"", 1},
      {"empty without bytes", {{u"TrustedPublisher", nullptr}}, u"", 1},
      {"a longer key is another", {{u"TrustedPublisherX", u"x"}}, u"", 0},
      {"absent (an older build)", {}, u"", 0},
  };
  for (const auto& c : cases) {
    const Bytes block = VersionBlock(std::u16string(128, u'#'), c.extra);
    const auto slots = norr::stamp::FindStringSlots(block, 0, block.size(), u"TrustedPublisher");
    ASSERT_EQ(slots.size(), c.found) << c.what;
    if (!slots.empty()) {
      EXPECT_EQ(norr::stamp::ReadSlot(block, slots[0]), c.expected) << c.what;
      EXPECT_LE(slots[0].offset + 2 * slots[0].roomChars, block.size()) << c.what;
    }
    // The identity is found as before, whatever follows it.
    const auto identity = norr::stamp::FindDescriptionSlots(block, 0, block.size());
    ASSERT_EQ(identity.size(), 1u) << c.what;
    EXPECT_EQ(norr::stamp::ReadSlot(block, identity[0]), std::u16string(128, u'#')) << c.what;
  }
}

TEST(PeImage, RejectsWhatIsNotAProgram) {
  std::mt19937 rng(11);
  const std::vector<Bytes> inputs = {
      {}, {'M'}, {'M', 'Z'}, Bytes(64, 0), Bytes(4096, 0xff),
  };
  for (const Bytes& input : inputs) {
    norr::pe::Image image(input);
    EXPECT_FALSE(image.ok());
  }
  for (int round = 0; round < 500; ++round) {
    Bytes noise(rng() % 2048);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    // Noise would hardly ever begin with MZ by chance. Setting it lets the input past that first
    // check, so the header offsets are read from random bytes.
    if (noise.size() > 2) noise[0] = 'M', noise[1] = 'Z';
    norr::pe::Image image(noise);
    if (image.ok()) image.FindVersionResource();  // must not crash either way
  }
}

TEST(Utf8, ConvertsAndRefusesMalformedText) {
  std::u16string out;
  EXPECT_TRUE(norr::stamp::Utf8ToUtf16("{A}_12_\xe6\xb8\xa0\xe9\x81\x93", &out));
  EXPECT_EQ(out, u"{A}_12_渠道");
  EXPECT_TRUE(norr::stamp::Utf8ToUtf16("\xf0\x9f\x98\x80", &out));
  EXPECT_EQ(out.size(), 2u);  // a surrogate pair
  EXPECT_EQ(norr::stamp::Utf16ToUtf8(out), "\xf0\x9f\x98\x80");
  // In order: an overlong form of '/', a sequence cut short, an encoded surrogate (U+D800), a byte
  // that UTF-8 does not use, and a continuation byte with no lead.
  const char* bad[] = {"\xc0\xaf", "\xe6\xb8", "\xed\xa0\x80", "\xff", "\x80"};
  for (const char* text : bad) EXPECT_FALSE(norr::stamp::Utf8ToUtf16(text, &out)) << text;
}

}  // namespace
