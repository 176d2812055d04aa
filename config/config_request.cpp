// The configuration request: fetch the document, read it, fetch the skin.
#include <windows.h>

#include <ctime>

#include "config/downloader_config.h"
#include "framework/win_handles.h"

namespace {

// A skin younger than this is reused instead of fetched again.
const int64_t kSkinMaxAgeSeconds = 172800;
// File times count units of 100 nanoseconds, ten million to the second.
const int64_t kFileTimeTicksPerSecond = 10000000;
// The distance from 1601, where file times start, to 1970, in the same units.
const int64_t kFileTimeUnixEpoch = 116444736000000000LL;

// Last-write time in seconds since 1970, 0 when it cannot be read.
int64_t LastWriteUnixSeconds(const std::wstring& path) {
  CScopedFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return 0;
  FILETIME written;
  if (!GetFileTime(file.Get(), nullptr, nullptr, &written)) return 0;
  ULARGE_INTEGER ticks;
  ticks.LowPart = written.dwLowDateTime;
  ticks.HighPart = written.dwHighDateTime;
  // A file written 50000000 ticks after the 1970 point gives 5.
  return (static_cast<int64_t>(ticks.QuadPart) - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond;
}

}  // namespace

// Each step runs only if the one before it succeeded, and the first failure picks the result code.
// A missing skin is reported last, when the document's values are already in the fields.
int CDownloaderConfig::InitConfig(IConfigInitCallback* pCallback) {
  if (pCallback != nullptr) m_pInitCallback = pCallback;
  int nResult;
  if (!HasIdentity()) {
    nResult = kConfigNoIdentity;
  } else if (!FetchConfigFile()) {
    nResult = kConfigNotFetched;
  } else if (!ParseConfigFile()) {
    nResult = kConfigIncomplete;
  } else {
    nResult = FetchSkin() ? kConfigReady : kConfigNoSkin;
  }
  // Reached on every path, so the document does not outlast the request; its values live on in the
  // fields.
  DeleteFileW(GetConfigFilePath().c_str());
  return nResult;
}

int CDownloaderConfig::OnProgress(uint32_t nReceived, uint32_t nTotal, int nStatus) {
  if (m_pInitCallback != nullptr)
    m_pInitCallback->OnConfigProgress(nReceived, nTotal, nStatus, m_nStage);
  return 0;
}

bool CDownloaderConfig::FetchConfigFile() {
  return DownloadIfStale(GetConfigUrl(), GetConfigFilePath(), kConfigStageDocument, 0);
}

bool CDownloaderConfig::FetchSkin() {
  // No skin link counts as success, which lets InitConfig report kConfigReady.
  if (m_strSkinLink.empty()) return true;
  return DownloadIfStale(m_strSkinLink, GetSkinFilePath(), kConfigStageSkin, kSkinMaxAgeSeconds);
}

bool CDownloaderConfig::DownloadIfStale(const std::wstring& url, const std::wstring& path,
                                        int nStage, int64_t nMaxAgeSeconds) {
  if (url.empty() || path.empty()) return false;
  if (IsFileFresh(path, nMaxAgeSeconds)) return true;
  // Set before the transfer starts, because OnProgress passes this field on with each report.
  m_nStage = nStage;
  if (m_http.DownloadToFile(url.c_str(), path.c_str())) return true;
  // Removes whatever a failed transfer left; otherwise IsFileFresh could accept a partial skin on
  // the next request.
  DeleteFileW(path.c_str());
  return false;
}

bool CDownloaderConfig::IsFileFresh(const std::wstring& path, int64_t nMaxAgeSeconds) {
  if (nMaxAgeSeconds == 0) return false;
  int64_t nWritten = LastWriteUnixSeconds(path);
  int64_t nNow = static_cast<int64_t>(std::time(nullptr));
  // A write time of 0 means it could not be read and counts as stale. With the skin's limit of
  // 172800 seconds, an age of 172799 is fresh and 172800 is not.
  return nWritten != 0 && nNow - nWritten < nMaxAgeSeconds;
}
