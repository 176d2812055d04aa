#pragma once
// Byte-level text helpers shared by the log reader and the report.
#include <cstdint>
#include <string>
#include <string_view>

namespace norr::stats {

// Two hex digits (either case) to their byte value.
bool DecodeHexByte(std::string_view twoDigits, int* pValue);

// "%XX" to the byte; a '%' not followed by two hex digits stays as it is. '+' stays '+':
// the program never encodes a space that way.
std::string PercentDecode(std::string_view text);

// Invalid UTF-8 sequences become U+FFFD, so whatever a client sent is safe text.
std::string RepairUtf8(std::string_view text);

// 1234567 -> "1,234,567".
std::string GroupDigits(int64_t value);

// For HTML text and attribute values (and SVG): &, <, >, " and ' escaped, UTF-8 repaired.
std::string HtmlEscape(std::string_view text);

}  // namespace norr::stats
