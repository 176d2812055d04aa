#pragma once
// The one process-wide configuration record: build identity, temporary paths and every value
// of the configuration document. Written during start-up and by the configuration request,
// read-only afterwards.
#include <cstdint>
#include <string>

#include "config/config_init_callback.h"
#include "config/http_download.h"

// Result codes of InitConfig (4 is not used).
enum ConfigResult {
  kConfigNotFetched = 0,   // the document was not fetched
  kConfigIncomplete = 1,   // a required key is missing
  kConfigNoSkin = 2,       // the document is read, the skin image was not fetched
  kConfigNoIdentity = 3,   // no build identity: nothing was requested
  kConfigReady = 5,        // the document is read, the skin is present or not needed
};

// Time-outs of the configuration service's requests and of the size query, in milliseconds.
constexpr uint32_t kConfigConnectTimeoutMs = 5000;
constexpr uint32_t kConfigSendTimeoutMs = 1000;
constexpr uint32_t kConfigReceiveTimeoutMs = 5000;

class CDownloaderConfig : public norr::IHttpDownloadCallback {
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

  // ---- Configuration request --------------------------------------------------------------
  // Blocking; meant for a worker thread. A null callback keeps the one stored before.
  int InitConfig(IConfigInitCallback* pCallback);
  // Reads the document at GetConfigFilePath() into the fields; false when a required key is
  // missing (the fields read so far keep their new values).
  bool ParseConfigFile();
  // Younger than nMaxAgeSeconds by its last-write time; a maximum age of 0 is never fresh.
  static bool IsFileFresh(const std::wstring& path, int64_t nMaxAgeSeconds);
  int OnProgress(uint32_t nReceived, uint32_t nTotal, int nStatus) override;

  // ---- Temporary paths and the configuration URL (each keeps its first value) -----------
  std::wstring GetConfigUrl();
  std::wstring GetConfigFilePath();
  // Empty while the document names no skin.
  std::wstring GetSkinFilePath();
  std::wstring GetEngineLibraryPath();
  std::wstring GetSignatureLibraryPath();
  // host[:port] of the configuration service; the build setting unless a test points the
  // record at its own server before the URL is first built.
  void SetConfigHost(const std::wstring& host) { m_strConfigHost = host; }
  // "http" or "https": the build's choice unless a test sets another.
  void SetConfigScheme(const std::wstring& scheme) { m_strConfigScheme = scheme; }

  // ---- Document values -----------------------------------------------------------------
  std::wstring GetGameName() const { return m_strGameName; }
  uint64_t GetGameSize() const { return m_nGameSize; }
  std::wstring GetGameDownloadLink() const { return m_strGameDownloadLink; }
  std::wstring GetGameMd5() const { return m_strGameMd5; }
  // "GameSha256": the whole installer's SHA-256; empty in documents that give none.
  std::wstring GetGameSha256() const { return m_strGameSha256; }
  std::wstring GetSeedUrl() const { return m_strSeedUrl; }
  std::wstring GetSkinLink() const { return m_strSkinLink; }
  std::wstring GetNewVersion() const { return m_strNewVersion; }
  std::wstring GetNewVersionLink() const { return m_strNewVersionLink; }
  std::wstring GetEmbedLink() const { return m_strEmbedLink; }
  std::wstring GetUnpackLink() const { return m_strUnpackLink; }
  // "Unpack_sha256" and "DtDownSha256": the SHA-256 of the unpack tool and of the game hall
  // installer; empty in documents that give none (they then need a trusted signature).
  std::wstring GetUnpackSha256() const { return m_strUnpackSha256; }
  std::wstring GetHarbelDownloadLink() const { return m_strHarbelDownloadLink; }
  std::wstring GetHarbelSha256() const { return m_strHarbelSha256; }
  std::wstring GetHarbelInstallTip() const { return m_strHarbelInstallTip; }
  std::wstring GetTextPromotionTitle() const { return m_strTextPromotionTitle; }
  std::wstring GetTextPromotionLink() const { return m_strTextPromotionLink; }
  std::wstring GetCancelDownloadTips() const { return m_strCancelDownloadTips; }
  std::wstring GetStatisticsLink() const { return m_strStatisticsLink; }
  std::wstring GetSafeCheck() const { return m_strSafeCheck; }

  // The installer size measured on the web server when there is one, else "GameSize".
  uint64_t GetExpectedGameSize() const;
  uint64_t GetMeasuredSize() const { return m_nMeasuredSize; }
  // The "safecheck" text: a measured size never turns the checks off.
  std::wstring GetEffectiveSafeCheck() const;

  // ---- Download links ------------------------------------------------------------------
  // Asks every web mirror of the download link for the installer's size, once per process
  // whatever the answers, with the configuration request's time-outs. The size counts only
  // when every mirror that answered gave the same one: one mirror cannot speak for the rest.
  // Blocking: for the start panel's worker, before the panel reads the record. False when no
  // size came or the mirrors disagreed.
  bool MeasureInstallerSize();
  // The link handed to the engine: it carries the measured size when that contradicts
  // "GameSize". Makes no request.
  std::wstring GetEngineLink();
  // Empty when the link names no file that can safely be saved in the save directory.
  std::wstring GetInstallerFileName();
  std::wstring GetHarbelInstallerFileName() const;

 private:
  void InitDerivedFields();
  std::wstring MakeTempPath(const wchar_t* pszSuffix) const;
  bool FetchConfigFile();
  bool FetchSkin();
  bool DownloadIfStale(const std::wstring& url, const std::wstring& path, int nStage,
                       int64_t nMaxAgeSeconds);
  bool ReadConfigValue(const wchar_t* pszSection, const wchar_t* pszKey, std::wstring* pValue);

  IConfigInitCallback* m_pInitCallback = nullptr;  // not owned
  norr::CHttpDownload m_http;
  std::wstring m_strConfigHost;
  std::wstring m_strConfigScheme;
  std::wstring m_strConfigUrl;
  std::wstring m_strSkinFilePath;
  std::wstring m_strConfigFilePath;
  std::wstring m_strEngineLibraryPath;
  std::wstring m_strSignatureLibraryPath;
  int m_nStage = 0;

  std::wstring m_strGameName;
  uint64_t m_nGameSize = 0;
  uint64_t m_nMeasuredSize = 0;
  bool m_bSizeMeasureTried = false;
  std::wstring m_strGameDownloadLink;
  std::wstring m_strGameMd5;
  std::wstring m_strGameSha256;
  std::wstring m_strSeedUrl;
  std::wstring m_strHarbelInstallTip;
  std::wstring m_strCancelDownloadTips;
  std::wstring m_strTextPromotionTitle;
  std::wstring m_strTextPromotionLink;
  std::wstring m_strSkinLink;
  std::wstring m_strNewVersion;
  std::wstring m_strNewVersionLink;
  std::wstring m_strEmbedLink;
  std::wstring m_strUnpackLink;
  std::wstring m_strUnpackSha256;
  std::wstring m_strHarbelDownloadLink;
  std::wstring m_strHarbelSha256;
  std::wstring m_strSafeCheck;
  std::wstring m_strStatisticsLink;
  std::wstring m_strInstallerFileName;

  // Build identity.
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
