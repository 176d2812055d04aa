/*
 * Joins four getter results with &&, so the first failure skips the rest.
 */
#include "config/config_readiness.h"

#include "config/downloader_config.h"

bool IsConfigurationReady(CDownloaderConfig& config) {
  return !config.GetInstallerFileName().empty() && config.GetExpectedGameSize() != 0 &&
         !config.GetGuid().empty() && !config.GetEngineLink().empty();
}
