// Temporary paths named after the GUID, and the configuration URL.
#include <windows.h>

#include "config/downloader_config.h"

namespace {

const wchar_t kConfigPath[] = L"/Interface/getToolsDataApi/guid/";
// The leading L"" makes the joined literal wide even when the macro expands to a narrow one.
const wchar_t kConfigHostSetting[] = L"" NORR_CONFIG_HOST_TEXT;
const wchar_t kConfigSchemeSetting[] = L"" NORR_CONFIG_SCHEME_TEXT;

}  // namespace

// Must run after ParseBuildIdentity: the two library paths are built from the GUID and cached
// here, so a GUID set later would not reach them.
void CDownloaderConfig::InitDerivedFields() {
  m_http.SetTimeouts(kConfigConnectTimeoutMs, kConfigSendTimeoutMs, kConfigReceiveTimeoutMs);
  m_http.SetCallback(this);
  m_strConfigHost = kConfigHostSetting;
  m_strConfigScheme = kConfigSchemeSetting;
  GetEngineLibraryPath();
  GetSignatureLibraryPath();
}

// Temporary directory text, GUID and suffix without separators; empty when the platform
// cannot name its temporary directory.
std::wstring CDownloaderConfig::MakeTempPath(const wchar_t* pszSuffix) const {
  wchar_t dir[MAX_PATH + 1] = {};
  DWORD nChars = GetTempPathW(MAX_PATH, dir);
  // GetTempPathW returns 0 on failure and the required length when the buffer is too small, so
  // both cases are rejected.
  if (nChars == 0 || nChars >= MAX_PATH) return std::wstring();
  return std::wstring(dir) + m_strGuid + pszSuffix;
}

// Once built, the URL stays: a host or scheme set after the first call has no effect on it.
std::wstring CDownloaderConfig::GetConfigUrl() {
  if (m_strConfigUrl.empty())
    m_strConfigUrl = m_strConfigScheme + L"://" + m_strConfigHost + kConfigPath + m_strGuid;
  return m_strConfigUrl;
}

// An empty result from MakeTempPath is not kept as an answer; the next call tries again.
std::wstring CDownloaderConfig::GetConfigFilePath() {
  if (m_strConfigFilePath.empty()) m_strConfigFilePath = MakeTempPath(L".cfg");
  return m_strConfigFilePath;
}

std::wstring CDownloaderConfig::GetSkinFilePath() {
  // The link is tested on every call, so a document that stops naming a skin also drops the cached
  // path.
  if (m_strSkinLink.empty()) {
    m_strSkinFilePath.clear();
  } else if (m_strSkinFilePath.empty()) {
    m_strSkinFilePath = MakeTempPath(L".png");
  }
  return m_strSkinFilePath;
}

std::wstring CDownloaderConfig::GetEngineLibraryPath() {
  if (m_strEngineLibraryPath.empty()) m_strEngineLibraryPath = MakeTempPath(L"NorrP2SP.dll");
  return m_strEngineLibraryPath;
}

std::wstring CDownloaderConfig::GetSignatureLibraryPath() {
  if (m_strSignatureLibraryPath.empty())
    m_strSignatureLibraryPath = MakeTempPath(L"Norrverify.dll");
  return m_strSignatureLibraryPath;
}
