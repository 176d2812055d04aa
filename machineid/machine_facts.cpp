/*
 * Builds the text to be hashed one "name=value" line at a time, turns numbers and digest bytes
 * into digits, and copies the finished identifier out. Everything works in buffers the caller
 * owns, and lengths are found by scanning for the NUL, so a text must be terminated before it is
 * passed in.
 */
#include "machineid/machine_facts.h"

namespace {

size_t TextLength(const wchar_t* text) {
  size_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

void CopyCharacters(wchar_t* to, const wchar_t* from, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

}  // namespace

bool AppendMachineFact(wchar_t* text, size_t capacity, const wchar_t* name,
                       const wchar_t* value) {
  const size_t valueLength = TextLength(value);
  if (valueLength == 0) return true;
  const size_t used = TextLength(text);
  const size_t nameLength = TextLength(name);
  // Name, '=', value and newline; the terminator is the extra 1 in the test below. Name "ab" with
  // value "xyz" needs 2 + 1 + 3 + 1 = 7.
  const size_t needed = nameLength + 1 + valueLength + 1;
  if (used + needed + 1 > capacity) return false;
  wchar_t* end = text + used;
  CopyCharacters(end, name, nameLength);
  end[nameLength] = L'=';
  CopyCharacters(end + nameLength + 1, value, valueLength);
  end[needed - 1] = L'\n';
  end[needed] = L'\0';
  return true;
}

void DecimalText(uint32_t value, wchar_t* out) {
  // Ten digits hold the largest 32-bit value, 4294967295.
  wchar_t digits[10];
  size_t count = 0;
  // The body runs once even for 0, which gives "0". Digits come out lowest first: 305 is stored as
  // 5, 0, 3 and reversed below.
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = L'\0';
}

void HexText(const uint8_t* bytes, size_t count, wchar_t* out) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    // High half first: byte 0xA7 becomes "A7".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * count] = L'\0';
}

bool CopyIdentifier(const wchar_t* id, wchar_t* buffer, int capacity) {
  if (id == nullptr || buffer == nullptr || capacity <= 0) return false;
  const size_t length = TextLength(id);
  // The terminator needs room too: 32 digits take a capacity of at least 33.
  if (length == 0 || length + 1 > static_cast<size_t>(capacity)) return false;
  CopyCharacters(buffer, id, length + 1);
  return true;
}
