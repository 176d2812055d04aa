// Reading the configuration document and the values derived from it.
#include <windows.h>

#include "config/downloader_config.h"
#include "config/number_text.h"

namespace {

const wchar_t kGameConfig[] = L"GameConfig";
const wchar_t kDownLoader[] = L"DownLoader";
const wchar_t kHarbel[] = L"Harbel";
// The profile reader's buffer: longer values come back cut to 259 characters.
const DWORD kValueChars = 260;

}  // namespace

// An absent key and an empty value look the same: both give the empty default and return false.
// The target is overwritten either way, so a key that has gone from the document clears the old
// value.
bool CDownloaderConfig::ReadConfigValue(const wchar_t* pszSection, const wchar_t* pszKey,
                                        std::wstring* pValue) {
  wchar_t buffer[kValueChars] = {};
  GetPrivateProfileStringW(pszSection, pszKey, L"", buffer, kValueChars,
                           GetConfigFilePath().c_str());
  *pValue = buffer;
  return !pValue->empty();
}

bool CDownloaderConfig::ParseConfigFile() {
  if (!ReadConfigValue(kGameConfig, L"GameName", &m_strGameName)) return false;
  std::wstring gameSize;
  if (!ReadConfigValue(kGameConfig, L"GameSize", &gameSize)) return false;
  norr::ParseGameSizeText(gameSize.c_str(), &m_nGameSize);
  const std::wstring previousLink = m_strGameDownloadLink;
  if (!ReadConfigValue(kGameConfig, L"GameDownloadLink", &m_strGameDownloadLink)) return false;
  if (m_strGameDownloadLink != previousLink) {
    // What was learnt about the old link says nothing about the new one.
    m_nMeasuredSize = 0;
    m_bSizeMeasureTried = false;
    m_strInstallerFileName.clear();
  }
  ReadConfigValue(kGameConfig, L"GameMd5", &m_strGameMd5);
  ReadConfigValue(kGameConfig, L"GameSha256", &m_strGameSha256);
  ReadConfigValue(kGameConfig, L"SeedUrl", &m_strSeedUrl);
  ReadConfigValue(kDownLoader, L"SkinLink", &m_strSkinLink);
  if (!ReadConfigValue(kDownLoader, L"NewVersion", &m_strNewVersion)) return false;
  if (!ReadConfigValue(kDownLoader, L"NewVersionDownloaderLink", &m_strNewVersionLink))
    ReadConfigValue(kDownLoader, L"NewVersionDownLoadDefault", &m_strNewVersionLink);
  ReadConfigValue(kDownLoader, L"EmbedLink2", &m_strEmbedLink);
  ReadConfigValue(kDownLoader, L"Unpack_link", &m_strUnpackLink);
  ReadConfigValue(kDownLoader, L"Unpack_sha256", &m_strUnpackSha256);
  ReadConfigValue(kHarbel, L"DtDownLink", &m_strHarbelDownloadLink);
  ReadConfigValue(kHarbel, L"DtDownSha256", &m_strHarbelSha256);
  ReadConfigValue(kHarbel, L"safecheck", &m_strSafeCheck);
  ReadConfigValue(kDownLoader, L"HarbelInstallTip", &m_strHarbelInstallTip);
  ReadConfigValue(kDownLoader, L"TextPromotionTitle", &m_strTextPromotionTitle);
  ReadConfigValue(kDownLoader, L"TextPromotionLink", &m_strTextPromotionLink);
  ReadConfigValue(kHarbel, L"CancelDownloadTips", &m_strCancelDownloadTips);
  ReadConfigValue(kDownLoader, L"Tongji_link", &m_strStatisticsLink);
  return true;
}

uint64_t CDownloaderConfig::GetExpectedGameSize() const {
  return m_nMeasuredSize != 0 ? m_nMeasuredSize : m_nGameSize;
}

std::wstring CDownloaderConfig::GetEffectiveSafeCheck() const { return m_strSafeCheck; }
