#pragma once
// The start panel's decisions, as plain functions: the bar position a progress report gives,
// whether the downloader is outdated, and which screen follows a finished request.
#include <cstdint>
#include <string>

// Bar position for a progress report of the configuration request: stage 1 (the document)
// moves the bar from 0 to 20, stage 2 (the skin) from 20 to 40; an unknown total gives 0.
// False when the report moves nothing (status other than 5, or stage 0).
bool ConfigProgressPosition(uint32_t nReceived, uint32_t nTotal, int nStatus, int nStage,
                            int* pnPosition);

// Text comparison without regard to letter case (the ordering of _wcsicmp): true exactly when
// `current` sorts before `newest`. By characters, not numbers: "1.2.0.1027" sorts before
// "1.2.0.999".
bool IsVersionTextOlder(const std::wstring& current, const std::wstring& newest);

enum class NextScreen {
  kDownloadWindow,             // with the downloaded skin when it can be used
  kDownloadWindowBuiltInLook,  // the skin was not fetched
  kOutdatedPrompt,
  kInitFailedPrompt,
};

struct StartPanelOutcome {
  NextScreen screen;
  int nStartupEvents;         // action-1 events to build (they cache the machine id)
  bool bReportIdentityError;  // only for result 3
};

// nResult: the InitConfig result (0, 1, 2, 3, 5); bReady: IsConfigurationReady, asked only for
// results 5 and 2; bOutdated: asked only when ready.
StartPanelOutcome DecideStartPanelOutcome(int nResult, bool bReady, bool bOutdated);

// Whether the panel asks for readiness at all (the question may measure the installer's size
// on the web server).
inline bool ResultMayBeReady(int nResult) { return nResult == 5 || nResult == 2; }
