#pragma once
// Shared start of the statistics tests: the process's configuration record reads a document
// whose "Tongji_link" points at the test server, and the reporter runs.
#include <string>

#include "config/downloader_config.h"
#include "stats/statistics_mgr.h"
#include "tests/config/test_server_client.h"

namespace norr_test {

inline bool LoadStatisticsConfig(const std::wstring& scratchName) {
  UseScratchTempDir(scratchName);
  CDownloaderConfig& config = GetDownloaderConfig();
  const std::string document =
      "[GameConfig]\r\nGameName=G\r\nGameSize=1\r\nGameDownloadLink=x\r\n"
      "[DownLoader]\r\nNewVersion=1\r\nTongji_link=http://127.0.0.1:" +
      std::to_string(TestServerPort()) + "/_ok/tongji.php\r\n";
  if (!WriteFileBytes(config.GetConfigFilePath(), document) || !config.ParseConfigFile()) {
    return false;
  }
  GetStatisticsMgr()->StartReporter();
  return true;
}

}  // namespace norr_test
