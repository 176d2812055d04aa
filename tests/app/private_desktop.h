#pragma once
// Points the user's desktop folder at a folder of the test run while the object lives: the
// program puts its shortcut on the desktop, and the Wine prefixes of parallel runs share one
// (the user's home), where another run would write the same shortcut.
#include <windows.h>

#include <string>

class CPrivateDesktop {
 public:
  // `folder` without a trailing backslash.
  explicit CPrivateDesktop(const std::wstring& folder);
  ~CPrivateDesktop();
  CPrivateDesktop(const CPrivateDesktop&) = delete;
  CPrivateDesktop& operator=(const CPrivateDesktop&) = delete;

 private:
  void Set(DWORD type, const std::wstring& value);

  HKEY m_hKey = nullptr;  // owned
  bool m_bHadValue = false;
  DWORD m_type = REG_EXPAND_SZ;
  std::wstring m_previous;
};
