#pragma once
// Progress receiver of a running configuration request.
#include <cstdint>

// Stages of the configuration request passed with every progress report.
enum ConfigStage {
  kConfigStageDocument = 1,
  kConfigStageSkin = 2,
};

class IConfigInitCallback {
 public:
  // received, total and status as the HTTP client reports them; stage is a ConfigStage.
  virtual int OnConfigProgress(uint32_t nReceived, uint32_t nTotal, int nStatus, int nStage) = 0;

 protected:
  ~IConfigInitCallback() = default;
};
