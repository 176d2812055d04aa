#pragma once
// Pure helpers of the machine-id library: how the read machine properties become one text to
// hash, and how the identifier is handed to the caller's buffer. Fixed buffers only: the
// library carries no C++ runtime.
#include <cstddef>
#include <cstdint>

constexpr size_t kFactsCapacity = 2048;  // characters

// Appends the line "name=value\n" to the NUL-terminated `text`; an empty value (a property
// that could not be read) adds nothing. False, with `text` unchanged, when it does not fit.
bool AppendMachineFact(wchar_t* text, size_t capacity, const wchar_t* name,
                       const wchar_t* value);

// Decimal digits of `value` into `out` (at least 11 characters).
void DecimalText(uint32_t value, wchar_t* out);

// Uppercase hexadecimal digits of `count` bytes into `out` (2 * count + 1 characters).
void HexText(const uint8_t* bytes, size_t count, wchar_t* out);

// Copies the NUL-terminated `id` with its terminator; false (and nothing written) when it is
// empty or does not fit.
bool CopyIdentifier(const wchar_t* id, wchar_t* buffer, int capacity);
