// The engine link, the installer's file name and its size on the web server.
#include "config/downloader_config.h"
#include "config/link_format.h"

bool CDownloaderConfig::MeasureInstallerSize() {
  if (m_bSizeMeasureTried) return m_nMeasuredSize != 0;
  m_bSizeMeasureTried = true;
  const norr::DownloadLinkParts parts = norr::SplitDownloadLink(m_strGameDownloadLink);
  if (!parts.hasWebSource) return false;
  // The configuration request's time-outs: a mirror that never answers costs seconds, and
  // the configured "GameSize" stands in for the size it did not give.
  uint64_t nAgreed = 0;
  for (const std::wstring& mirror : parts.webMirrors) {
    norr::CHttpDownload sizeQuery;
    sizeQuery.SetTimeouts(kConfigConnectTimeoutMs, kConfigSendTimeoutMs, kConfigReceiveTimeoutMs);
    uint64_t nSize = 0;
    if (!sizeQuery.QueryContentLength(mirror.c_str(), &nSize) || nSize == 0) continue;
    // Mirrors that disagree leave "GameSize" standing.
    if (nAgreed != 0 && nSize != nAgreed) return false;
    nAgreed = nSize;
  }
  m_nMeasuredSize = nAgreed;
  return nAgreed != 0;
}

std::wstring CDownloaderConfig::GetEngineLink() {
  const norr::DownloadLinkParts parts = norr::SplitDownloadLink(m_strGameDownloadLink);
  if (!parts.hasWebSource) return m_strGameDownloadLink;
  m_strInstallerFileName = norr::MakeSafeFileName(norr::LastUrlSegment(parts.webSource));
  if (m_nMeasuredSize != 0 && m_nGameSize != 0 && m_nGameSize != m_nMeasuredSize)
    return norr::ComposeEngineLink(parts, m_nMeasuredSize);
  return m_strGameDownloadLink;
}

std::wstring CDownloaderConfig::GetInstallerFileName() {
  if (m_strInstallerFileName.empty()) {
    const norr::DownloadLinkParts parts = norr::SplitDownloadLink(m_strGameDownloadLink);
    if (parts.hasWebSource)
      m_strInstallerFileName = norr::MakeSafeFileName(norr::LastUrlSegment(parts.webSource));
  }
  return m_strInstallerFileName;
}

std::wstring CDownloaderConfig::GetHarbelInstallerFileName() const {
  if (m_strHarbelDownloadLink.empty()) return std::wstring();
  return norr::MakeSafeFileName(norr::LastUrlSegment(m_strHarbelDownloadLink));
}
