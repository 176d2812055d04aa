/*
 * Asks for the needed length first, then fetches the path into a buffer of that size.
 */
#include "config/temp_directory.h"

#include <windows.h>

#include <vector>

std::wstring GetTempDirectory() {
  DWORD nChars = GetTempPathW(0, nullptr);
  if (nChars == 0) return std::wstring();
  std::vector<wchar_t> buffer(nChars + 1);
  nChars = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A count that does not fit the buffer is a required size, not a path length.
  if (nChars == 0 || nChars >= buffer.size()) return std::wstring();
  std::wstring dir(buffer.data(), nChars);
  if (dir.back() != L'\\') dir += L'\\';
  return dir;
}
