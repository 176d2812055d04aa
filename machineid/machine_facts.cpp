#include "machineid/machine_facts.h"

std::wstring ComposeMachineFacts(const std::vector<MachineFact>& facts) {
  std::wstring text;
  for (const MachineFact& fact : facts) {
    if (fact.strValue.empty()) continue;
    text += fact.strName + L"=" + fact.strValue + L"\n";
  }
  return text;
}

std::wstring HexText(const uint8_t* bytes, size_t count) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

bool CopyIdentifier(const std::wstring& id, wchar_t* buffer, int capacity) {
  if (buffer == nullptr || id.empty() || capacity <= 0 ||
      id.size() + 1 > static_cast<size_t>(capacity))
    return false;
  id.copy(buffer, id.size());
  buffer[id.size()] = L'\0';
  return true;
}
