// The engine link, the installer's file name and its size on the web server.
#include "config/downloader_config.h"
#include "config/link_format.h"

bool CDownloaderConfig::MeasureInstallerSize(const std::wstring& webSource) {
  norr::CHttpDownload sizeQuery;  // system default timeouts, no callback
  uint64_t nSize = 0;
  if (!sizeQuery.QueryContentLength(webSource.c_str(), &nSize) || nSize == 0) return false;
  m_nMeasuredSize = nSize;
  return true;
}

std::wstring CDownloaderConfig::GetEngineLink() {
  if (!m_bEngineLinkSet) {
    m_strEngineLink = m_strGameDownloadLink;
    m_bEngineLinkSet = true;
  }
  const norr::DownloadLinkParts parts = norr::SplitDownloadLink(m_strGameDownloadLink);
  if (!parts.hasWebSource) return m_strEngineLink;
  m_strInstallerFileName = norr::MakeSafeFileName(norr::LastUrlSegment(parts.webSource));
  if (m_nMeasuredSize == 0 && !MeasureInstallerSize(parts.webSource)) return m_strEngineLink;
  if (m_nGameSize != 0 && m_nGameSize != m_nMeasuredSize)
    m_strEngineLink = norr::ComposeEngineLink(parts, m_nMeasuredSize);
  return m_strEngineLink;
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
