/*
 * Builds the configuration record from a module's version block: the description text is split
 * into GUID, game number and channel, and the derived fields are then set up from them. Both
 * constructors keep that order.
 */
#include "config/downloader_config.h"

#include <windows.h>

#include "identity/build_identity.h"
#include "identity/version_block.h"

CDownloaderConfig::CDownloaderConfig() {
  ParseBuildIdentity();
  InitDerivedFields();
}

CDownloaderConfig::CDownloaderConfig(const std::wstring& modulePath) : m_strModulePath(modulePath) {
  ParseBuildIdentity();
  InitDerivedFields();
}

bool CDownloaderConfig::ReadFileDescription(const std::wstring& modulePath,
                                            std::wstring* description, int* stage) {
  return norr::ReadVersionDescription(modulePath, description, stage);
}

bool CDownloaderConfig::ParseBuildIdentity() {
  const std::wstring path =
      m_strModulePath.empty() ? norr::GetModulePath() : m_strModulePath;
  std::wstring description;
  int stage = norr::kStageNotStarted;
  ReadFileDescription(path, &description, &stage);
  // GetLastError has to be read directly after ReadFileDescription, before another call can
  // replace the code.
  m_strIdentityErrorTag = norr::FormatIdentityErrorTag(GetLastError(), stage);

  const norr::BuildIdentity id = norr::SplitStamp(description);
  m_strGuid = id.guid;
  m_strGameNumber = id.gameNumber;
  m_strChannel = id.channel;
  m_bHasIdentity = id.present ? 1 : 0;
  return HasIdentity();
}

std::wstring CDownloaderConfig::GetVersionString() {
  // An empty text is not treated as cached, so a failed read is repeated on the next call.
  if (m_strVersion.empty()) {
    m_strVersion = norr::ReadFileVersionText(
        m_strModulePath.empty() ? norr::GetModulePath() : m_strModulePath);
  }
  return m_strVersion;
}

CDownloaderConfig& GetDownloaderConfig() {
  static CDownloaderConfig config;
  return config;
}
