// The library's one export: the identifier of this Windows installation.
#include <windows.h>

#include "machineid/machine_facts.h"
#include "machineid/machine_properties.h"
#include "machineid/sha256_digest.h"

namespace {

constexpr size_t kIdentifierBytes = 16;  // 32 hexadecimal digits

std::wstring ComputeIdentifier() {
  const std::wstring facts = ComposeMachineFacts(ReadMachineFacts());
  if (facts.empty()) return std::wstring();
  uint8_t digest[32];
  if (!Sha256OfText(L"Norr machine id 1\n" + facts, digest)) return std::wstring();
  return HexText(digest, kIdentifierBytes);
}

}  // namespace

// Fills `buffer` (capacity in characters) with a NUL-terminated identifier; 0 when the buffer is
// too small or nothing could be read.
extern "C" int WINAPI GetCIDW(wchar_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  return CopyIdentifier(ComputeIdentifier(), buffer, capacity) ? 1 : 0;
}
