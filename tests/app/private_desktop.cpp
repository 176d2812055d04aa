/*
 * Swaps the Desktop value of the user's shell folders in the registry: the constructor saves its
 * text and type, the destructor writes them back or deletes the value when none was read. If the
 * key cannot be opened, both leave the registry alone.
 */
#include "private_desktop.h"

namespace {
const wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
}

CPrivateDesktop::CPrivateDesktop(const std::wstring& folder) {
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &m_hKey) !=
      ERROR_SUCCESS) {
    m_hKey = nullptr;
    return;
  }
  wchar_t previous[MAX_PATH] = {};
  // One character is held back so that a value stored without a terminator still ends in the
  // zeroed buffer.
  DWORD size = sizeof(previous) - sizeof(wchar_t);
  m_bHadValue = RegQueryValueExW(m_hKey, L"Desktop", nullptr, &m_type,
                                 reinterpret_cast<BYTE*>(previous), &size) == ERROR_SUCCESS;
  m_previous = previous;
  CreateDirectoryW(folder.c_str(), nullptr);
  Set(REG_SZ, folder);
}

CPrivateDesktop::~CPrivateDesktop() {
  if (!m_hKey) return;
  if (m_bHadValue) {
    // The saved type matters: an expandable path written back as REG_SZ would keep its variables
    // unexpanded.
    Set(m_type, m_previous);
  } else {
    RegDeleteValueW(m_hKey, L"Desktop");
  }
  RegCloseKey(m_hKey);
}

void CPrivateDesktop::Set(DWORD type, const std::wstring& value) {
  RegSetValueExW(m_hKey, L"Desktop", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}
