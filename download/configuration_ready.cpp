#include "download/configuration_ready.h"

#include "config/downloader_config.h"

bool IsConfigurationReady() {
  CDownloaderConfig& config = GetDownloaderConfig();
  // Asked in this order: the engine link's measurement comes last.
  return !config.GetInstallerFileName().empty() && config.GetExpectedGameSize() != 0 &&
         !config.GetGuid().empty() && !config.GetEngineLink().empty();
}
