/*
 * Turns bytes of unknown origin into text that can be stored and shown. PercentDecode may produce
 * any byte, valid UTF-8 or not; RepairUtf8 replaces what is not valid, and HtmlEscape runs that
 * repair itself before escaping. The functions keep no state and return new strings, leaving their
 * input untouched.
 */
#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at text[i], 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // Leads 0x80 to 0xBF are stray continuation bytes, 0xC0 and 0xC1 could begin only overlong
  // forms, and 0xF5 upwards would exceed U+10FFFF; all of them reach the final else.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, because string_view's operator[] does not check its index.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// The value is written only on success; on false the caller's variable keeps what it had.
bool DecodeHexByte(std::string_view twoDigits, int* pValue) {
  if (twoDigits.size() != 2) return false;
  const int high = HexDigitValue(twoDigits[0]);
  const int low = HexDigitValue(twoDigits[1]);
  if (high < 0 || low < 0) return false;
  *pValue = high * 16 + low;
  return true;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int value = 0;
    // At the last character i + 1 equals the size, which substr accepts and answers with an empty
    // view. A cut-off "%4" therefore fails the size check and stays as it is.
    if (text[i] == '%' && DecodeHexByte(text.substr(i + 1, 2), &value)) {
      out.push_back(static_cast<char>(value));
      // Together with the loop's ++i this passes the whole "%XX". The decoded byte is not looked
      // at again, so "%2541" becomes "%41" and not "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte, so a valid sequence right after a bad byte is kept. A three-byte
      // character cut to two bytes becomes two U+FFFD.
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string GroupDigits(int64_t value) {
  std::string digits = std::to_string(value);
  // Keeps the minus sign out of the grouping: -123456 becomes "-123,456", not "-,123,456".
  const size_t first = value < 0 ? 1 : 0;
  for (size_t at = digits.size(); at > first + 3;) {
    // Works from the right, so an inserted comma does not shift the places still to come.
    at -= 3;
    digits.insert(at, ",");
  }
  return digits;
}

std::string HtmlEscape(std::string_view text) {
  const std::string valid = RepairUtf8(text);
  std::string out;
  out.reserve(valid.size());
  // Going byte by byte is enough: in valid UTF-8 the bytes of a longer sequence are 0x80 or above,
  // so they match no case and are copied.
  for (char c : valid) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters have no business in a page.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          out += "\xEF\xBF\xBD";
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace norr::stats
