/*
 * Takes a build stamp apart at its underscores, copies a stamp value out of a bounded buffer and
 * formats an error tag.
 */
#include "identity/build_identity.h"

#include <cwchar>

namespace norr {

BuildIdentity SplitStamp(const std::wstring& description) {
  BuildIdentity id;
  const size_t i = description.find(L'_');
  if (i == std::wstring::npos || i == 0) {
    // No usable GUID: plain descriptive text still counts as an identity.
    id.present = !description.empty();
    return id;
  }
  id.guid = description.substr(0, i);
  const std::wstring rest = description.substr(i + 1);
  const size_t j = rest.find(L'_');
  if (j == std::wstring::npos || j == 0) return id;
  id.gameNumber = rest.substr(0, j);
  // The channel keeps any further underscores: "G_12_beta_x" gives "G", "12" and "beta_x".
  id.channel = rest.substr(j + 1);
  id.present = true;
  return id;
}

std::wstring CutStampValue(const wchar_t* value, size_t charsAvailable) {
  if (!value) return {};
  size_t n = 0;
  // The bound is tested before each read, so a value without a terminator is cut here.
  const size_t limit = charsAvailable < kMaxStampChars ? charsAvailable : kMaxStampChars;
  while (n < limit && value[n] != L'\0') ++n;
  return std::wstring(value, n);
}

std::wstring FormatIdentityErrorTag(unsigned long lastError, int stage) {
  wchar_t buf[32];
  // Error 5 at stage 2 gives "5E2".
  std::swprintf(buf, 32, L"%dE%d", static_cast<int>(lastError), stage);
  return buf;
}

}  // namespace norr
