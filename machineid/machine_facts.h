#pragma once
// Pure helpers of the machine-id library: how the read machine properties become one
// identifier text, and how it is handed to the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MachineFact {
  std::wstring strName;
  std::wstring strValue;  // empty: could not be read
};

// One canonical text of the facts that could be read ("name=value" lines); empty when none.
std::wstring ComposeMachineFacts(const std::vector<MachineFact>& facts);

// Uppercase hexadecimal digits of the first `count` bytes.
std::wstring HexText(const uint8_t* bytes, size_t count);

// Copies `id` with its terminator; false (and nothing written) when it does not fit.
bool CopyIdentifier(const std::wstring& id, wchar_t* buffer, int capacity);
