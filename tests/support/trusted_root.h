#pragma once
// A test CA among the user's trusted roots for as long as the object lives, as a user who
// installs a company's root certificate has it.
#include <windows.h>
#include <wincrypt.h>

#include <string>

class CTrustedTestRoot {
 public:
  explicit CTrustedTestRoot(const std::wstring& pemPath);
  ~CTrustedTestRoot();
  CTrustedTestRoot(const CTrustedTestRoot&) = delete;
  CTrustedTestRoot& operator=(const CTrustedTestRoot&) = delete;
  bool IsTrusted() const { return m_pAdded != nullptr; }

 private:
  HCERTSTORE m_hRoot = nullptr;       // owned
  PCCERT_CONTEXT m_pAdded = nullptr;  // owned
};

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
