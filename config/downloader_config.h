#pragma once
// The one process-wide configuration record: build identity, temporary paths and every value
// of the configuration document. Written during start-up and by the configuration request,
// read-only afterwards.
#include <string>

class CDownloaderConfig {
 public:
  CDownloaderConfig();
  // Reads the identity of another module instead of the running program (tests, tools).
  explicit CDownloaderConfig(const std::wstring& modulePath);

  // ---- Build identity -------------------------------------------------------------------
  // The "FileDescription" of the module's version block, at most 128 characters; `stage`
  // tells how far the read got (0 when it succeeded).
  static bool ReadFileDescription(const std::wstring& modulePath, std::wstring* description,
                                  int* stage);
  bool ParseBuildIdentity();
  std::wstring GetGuid() const { return m_strGuid; }
  std::wstring GetGameNumber() const { return m_strGameNumber; }
  std::wstring GetChannel() const { return m_strChannel; }
  bool HasIdentity() const { return m_bHasIdentity != 0; }
  std::wstring GetIdentityErrorTag() const { return m_strIdentityErrorTag; }
  // File version "%d.%d.%d.%d"; computed on first success and cached.
  std::wstring GetVersionString();

 private:
  std::wstring m_strModulePath;  // empty: the running program
  std::wstring m_strVersion;
  std::wstring m_strGuid;
  std::wstring m_strGameNumber;
  std::wstring m_strChannel;
  int m_bHasIdentity = 0;
  std::wstring m_strIdentityErrorTag;
};

// The process-wide record (constructed on first use; the program touches it during static
// initialisation in its start-up order).
CDownloaderConfig& GetDownloaderConfig();
