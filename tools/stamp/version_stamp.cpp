/*
 * Walks the tree of length-prefixed nodes in a version resource and edits string values without
 * moving anything. FindStringSlots checks the block's bounds and its root, then Walk descends
 * through ReadNode and records where matching values lie and how much room they have. ReadSlot and
 * WriteSlot use those offsets without checking bounds again, so a slot belongs to the image it was
 * found in. The two converters translate between the UTF-16 stored there and the UTF-8 used
 * outside.
 */
#include "tools/stamp/version_stamp.h"

namespace norr::stamp {

namespace {

// Bounds the recursion, so a malformed block with deeper nesting cannot drive it further.
constexpr int kMaxDepth = 4;  // root, StringFileInfo, string table, string

struct Node {
  size_t start, end;         // the node's bytes
  size_t valueStart;         // after the key and its padding
  uint16_t valueLength;      // as declared: bytes for binary values, characters for text
  uint16_t type;             // 1: text
  std::u16string key;
  size_t childrenStart;
};

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Rounds up to a multiple of four counted from the block start, not from the start of the file.
// With base 100 and at 141, the distance 41 becomes 44 and the result is 144. `at` must not be
// below `base`.
size_t Align4(size_t base, size_t at) { return base + ((at - base + 3) & ~size_t{3}); }

// Reads three 16-bit header fields, then a NUL-terminated UTF-16 key. For a block at 0 and the key
// "Abc", the terminator sits at 12, so the value starts at 16; three text characters end at 22 and
// children start at 24.
bool ReadNode(const std::vector<uint8_t>& b, size_t blockStart, size_t at, size_t limit, Node* n) {
  if (at + 6 > limit) return false;
  const uint16_t length = U16(b, at);
  // The minimum length also guarantees progress: a zero length would keep Walk on the same node
  // forever.
  if (length < 6 || at + length > limit) return false;
  n->start = at;
  n->end = at + length;
  n->valueLength = U16(b, at + 2);
  n->type = U16(b, at + 4);
  n->key.clear();
  size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > n->end) return false;
    const char16_t c = U16(b, p);
    if (!c) break;
    n->key.push_back(c);
  }
  n->valueStart = Align4(blockStart, p + 2);
  // Text lengths count UTF-16 units, so they are doubled to get bytes.
  const size_t valueBytes = n->type == 1 ? size_t{n->valueLength} * 2 : n->valueLength;
  n->childrenStart = Align4(blockStart, n->valueStart + valueBytes);
  // Padding or an overlong declared value can point past the node; clamping leaves an empty value
  // or no children instead of reaching into a sibling.
  if (n->valueStart > n->end) n->valueStart = n->end;
  if (n->childrenStart > n->end) n->childrenStart = n->end;
  return true;
}

// Depth 0 visits the root's children, depth 1 the string tables and depth 2 the strings. A
// malformed child ends its level, but slots already found are kept.
void Walk(const std::vector<uint8_t>& b, size_t blockStart, const Node& parent, int depth,
          bool underStringFileInfo, const std::u16string& key, std::vector<TextSlot>* slots) {
  if (depth >= kMaxDepth) return;
  size_t at = parent.childrenStart;
  Node child;
  while (at < parent.end && ReadNode(b, blockStart, at, parent.end, &child)) {
    const bool isStrings = underStringFileInfo || (depth == 0 && child.key == u"StringFileInfo");
    if (isStrings && depth == 2 && child.key == key && child.type == 1) {
      // Room runs to the end of the node, not to the declared value length, so a value padded at
      // build time can take a longer text. From 20 to 60 there are 20 units, the NUL included.
      slots->push_back({child.valueStart, (child.end - child.valueStart) / 2});
    } else {
      Walk(b, blockStart, child, depth + 1, isStrings, key, slots);
    }
    at = Align4(blockStart, child.end);
  }
}

}  // namespace

std::vector<TextSlot> FindDescriptionSlots(const std::vector<uint8_t>& image, size_t blockOffset,
                                           size_t blockSize) {
  return FindStringSlots(image, blockOffset, blockSize, u"FileDescription");
}

std::vector<TextSlot> FindStringSlots(const std::vector<uint8_t>& image, size_t blockOffset,
                                      size_t blockSize, const std::u16string& key) {
  std::vector<TextSlot> slots;
  // Comparing with the remaining size avoids a sum that could wrap around.
  if (blockOffset > image.size() || blockSize > image.size() - blockOffset) return slots;
  Node root;
  if (!ReadNode(image, blockOffset, blockOffset, blockOffset + blockSize, &root)) return slots;
  if (root.key != u"VS_VERSION_INFO") return slots;
  Walk(image, blockOffset, root, 0, false, key, &slots);
  return slots;
}

std::u16string ReadSlot(const std::vector<uint8_t>& image, const TextSlot& slot) {
  std::u16string text;
  for (size_t i = 0; i < slot.roomChars; ++i) {
    const char16_t c = U16(image, slot.offset + 2 * i);
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

size_t StampCapacity(const TextSlot& slot) {
  // One unit is kept for the NUL, and an empty slot must not wrap below zero. Room for 40 gives
  // 39; room for 200 gives the limit of 128.
  const size_t room = slot.roomChars ? slot.roomChars - 1 : 0;
  return room < kMaxStampChars ? room : kMaxStampChars;
}

void WriteSlot(std::vector<uint8_t>& image, const TextSlot& slot, const std::u16string& text) {
  // Covers the whole slot, so no tail of a longer old text survives. Units are stored low byte
  // first.
  for (size_t i = 0; i < slot.roomChars; ++i) {
    const char16_t c = i < text.size() ? text[i] : u'\0';
    image[slot.offset + 2 * i] = static_cast<uint8_t>(c & 0xff);
    image[slot.offset + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
  }
}

bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = in[i];
    uint32_t cp;
    size_t extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; extra = 1; }
    else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; extra = 2; }
    else if ((c & 0xf8) == 0xf0) { cp = c & 0x07; extra = 3; }
    else return false;
    // A sequence cut off by the end of the string is refused before its continuation bytes are
    // read.
    if (i + extra >= in.size() + (extra ? 0 : 1)) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = in[i + k];
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates, values beyond Unicode and NUL, which would end the
    // slot's text early.
    if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp == 0) return false;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here and becomes the pair D83D DE00.
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return true;
}

std::string Utf16ToUtf8(const std::u16string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t cp = in[i];
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < in.size() && in[i + 1] >= 0xdc00 && in[i + 1] <= 0xdfff) {
      // The increment consumes the low half, so the loop does not encode it again.
      cp = 0x10000 + ((cp - 0xd800) << 10) + (in[++i] - 0xdc00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  return out;
}

}  // namespace norr::stamp
