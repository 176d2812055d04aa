#include "machineid/machine_properties.h"

#include <windows.h>

#include <string>

namespace {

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

std::wstring ReadRegistryText(const wchar_t* key, const wchar_t* name) {
  wchar_t value[256] = {};
  // One character short of the buffer: the value need not carry its terminator.
  if (!CRegistryKey(key).Read(name, REG_SZ, value, sizeof(value) - sizeof(wchar_t)))
    return std::wstring();
  return value;
}

std::wstring ReadRegistryNumber(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  if (!CRegistryKey(key).Read(name, REG_DWORD, &value, sizeof(value)) || value == 0)
    return std::wstring();
  return std::to_wstring(value);
}

std::wstring ReadSystemVolumeSerial() {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length < 3 || length >= MAX_PATH) return std::wstring();
  windows[3] = L'\0';  // "C:\"
  DWORD serial = 0;
  if (!GetVolumeInformationW(windows, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ||
      serial == 0)
    return std::wstring();
  return std::to_wstring(serial);
}

}  // namespace

std::vector<MachineFact> ReadMachineFacts() {
  const wchar_t* const kCryptography = L"SOFTWARE\\Microsoft\\Cryptography";
  const wchar_t* const kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  return {
      {L"MachineGuid", ReadRegistryText(kCryptography, L"MachineGuid")},
      {L"ProductId", ReadRegistryText(kCurrentVersion, L"ProductId")},
      {L"InstallDate", ReadRegistryNumber(kCurrentVersion, L"InstallDate")},
      {L"SystemVolume", ReadSystemVolumeSerial()},
  };
}
