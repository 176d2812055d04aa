#pragma once
// Finds and rewrites the "FileDescription" values of a version resource in place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norr::stamp {

constexpr size_t kMaxStampChars = 128;

struct TextSlot {
  size_t offset = 0;     // of the value, in the byte image
  size_t roomChars = 0;  // characters that fit, terminating NUL included
};

// Every text value named `key` under "StringFileInfo" in the version block that starts at
// `blockOffset` and spans `blockSize` bytes of `image`.
std::vector<TextSlot> FindStringSlots(const std::vector<uint8_t>& image, size_t blockOffset,
                                      size_t blockSize, const std::u16string& key);

// The "FileDescription" values: where the identity goes.
std::vector<TextSlot> FindDescriptionSlots(const std::vector<uint8_t>& image, size_t blockOffset,
                                           size_t blockSize);

// The text of a slot, up to its NUL.
std::u16string ReadSlot(const std::vector<uint8_t>& image, const TextSlot& slot);

// Longest stamp the slot can take (at most kMaxStampChars).
size_t StampCapacity(const TextSlot& slot);

// Writes `text` and clears the rest of the slot. The caller checked the capacity.
void WriteSlot(std::vector<uint8_t>& image, const TextSlot& slot, const std::u16string& text);

// UTF-8 <-> UTF-16 for the command line; false/empty on malformed input.
bool Utf8ToUtf16(const std::string& in, std::u16string* out);
std::string Utf16ToUtf8(const std::u16string& in);

}  // namespace norr::stamp
