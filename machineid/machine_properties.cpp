#include "machineid/machine_properties.h"

#include <windows.h>

#include "machineid/machine_facts.h"

namespace {

constexpr size_t kValueCapacity = 256;

// The 64-bit view: a 32-bit process would otherwise read the redirected branch, where the
// installation's values are missing.
class CRegistryKey {
 public:
  explicit CRegistryKey(const wchar_t* path) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &m_hKey) !=
        ERROR_SUCCESS)
      m_hKey = nullptr;
  }
  ~CRegistryKey() {
    if (m_hKey != nullptr) RegCloseKey(m_hKey);
  }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // False unless the value exists with that type and fits `size` bytes.
  bool Read(const wchar_t* name, DWORD type, void* data, DWORD size) const {
    DWORD actualType = 0;
    DWORD actualSize = size;
    return m_hKey != nullptr &&
           RegQueryValueExW(m_hKey, name, nullptr, &actualType, static_cast<BYTE*>(data),
                            &actualSize) == ERROR_SUCCESS &&
           actualType == type;
  }

 private:
  HKEY m_hKey = nullptr;  // owned
};

// Empty text when the value cannot be read.
void ReadRegistryText(const wchar_t* key, const wchar_t* name, wchar_t* out) {
  out[0] = L'\0';
  // One character short of the buffer: the stored value need not carry its terminator.
  if (!CRegistryKey(key).Read(name, REG_SZ, out, (kValueCapacity - 1) * sizeof(wchar_t)))
    out[0] = L'\0';
  out[kValueCapacity - 1] = L'\0';
}

void ReadRegistryNumber(const wchar_t* key, const wchar_t* name, wchar_t* out) {
  DWORD value = 0;
  out[0] = L'\0';
  if (CRegistryKey(key).Read(name, REG_DWORD, &value, sizeof(value)) && value != 0)
    DecimalText(value, out);
}

void ReadSystemVolumeSerial(wchar_t* out) {
  out[0] = L'\0';
  wchar_t root[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(root, MAX_PATH);
  if (length < 3 || length >= MAX_PATH) return;
  root[3] = L'\0';  // "C:\"
  DWORD serial = 0;
  if (GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) &&
      serial != 0)
    DecimalText(serial, out);
}

}  // namespace

bool ReadMachineFacts(wchar_t* text, size_t capacity) {
  const wchar_t* const kCryptography = L"SOFTWARE\\Microsoft\\Cryptography";
  const wchar_t* const kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  wchar_t value[kValueCapacity];
  text[0] = L'\0';
  ReadRegistryText(kCryptography, L"MachineGuid", value);
  AppendMachineFact(text, capacity, L"MachineGuid", value);
  ReadRegistryText(kCurrentVersion, L"ProductId", value);
  AppendMachineFact(text, capacity, L"ProductId", value);
  ReadRegistryNumber(kCurrentVersion, L"InstallDate", value);
  AppendMachineFact(text, capacity, L"InstallDate", value);
  ReadSystemVolumeSerial(value);
  AppendMachineFact(text, capacity, L"SystemVolume", value);
  return text[0] != L'\0';
}
