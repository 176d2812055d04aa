// The library's one export: the identifier of this Windows installation.
#include <windows.h>

#include "machineid/machine_facts.h"
#include "machineid/machine_properties.h"
#include "machineid/sha256_digest.h"

namespace {

constexpr size_t kIdentifierBytes = 16;  // 32 hexadecimal digits
// Changing it changes every identifier.
constexpr wchar_t kDomain[] = L"Norr machine id 1\n";

bool ComputeIdentifier(wchar_t identifier[2 * kIdentifierBytes + 1]) {
  wchar_t facts[kFactsCapacity];
  const size_t domainLength = sizeof(kDomain) / sizeof(wchar_t) - 1;
  for (size_t i = 0; i <= domainLength; ++i) facts[i] = kDomain[i];
  if (!ReadMachineFacts(facts + domainLength, kFactsCapacity - domainLength)) return false;
  size_t length = 0;
  while (facts[length] != L'\0') ++length;
  uint8_t digest[32];
  if (!Sha256OfBytes(facts, length * sizeof(wchar_t), digest)) return false;
  HexText(digest, kIdentifierBytes, identifier);
  return true;
}

}  // namespace

// Fills `buffer` (capacity in characters) with a NUL-terminated identifier; 0 when the buffer is
// too small or nothing could be read.
extern "C" int WINAPI GetCIDW(wchar_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  wchar_t identifier[2 * kIdentifierBytes + 1];
  if (!ComputeIdentifier(identifier)) return 0;
  return CopyIdentifier(identifier, buffer, capacity) ? 1 : 0;
}
