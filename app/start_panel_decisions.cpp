/*
 * Turns progress reports and request results into bar positions and screens without touching a
 * window, the configuration or the network, so equal arguments give equal answers.
 */
#include "app/start_panel_decisions.h"

namespace {

const int kProgressStatus = 5;
const int kStageDocument = 1;
const int kStageSkin = 2;
const int kStageSpan = 20;

wchar_t FoldAsciiCase(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

}  // namespace

bool ConfigProgressPosition(uint32_t nReceived, uint32_t nTotal, int nStatus, int nStage,
                            int* pnPosition) {
  if (nStatus != kProgressStatus || nStage == 0) return false;
  int nPosition = 0;
  if (nTotal != 0 && (nStage == kStageDocument || nStage == kStageSkin)) {
    // Dividing as double keeps the fraction: stage 2 with 50 of 200 received gives 0.25 * 20 = 5,
    // plus 20, so position 25.
    const double dSpan = static_cast<double>(nReceived) / nTotal * kStageSpan;
    nPosition = static_cast<int>(nStage == kStageSkin ? dSpan + kStageSpan : dSpan);
  }
  *pnPosition = nPosition;
  return true;
}

bool IsVersionTextOlder(const std::wstring& current, const std::wstring& newest) {
  const size_t n = current.size() < newest.size() ? current.size() : newest.size();
  for (size_t i = 0; i < n; ++i) {
    const wchar_t a = FoldAsciiCase(current[i]);
    const wchar_t b = FoldAsciiCase(newest[i]);
    if (a != b) return a < b;
  }
  // With a common prefix the length decides: "1.2" is older than "1.2.0", while equal texts are
  // not older.
  return current.size() < newest.size();
}

StartPanelOutcome DecideStartPanelOutcome(int nResult, bool bReady, bool bOutdated) {
  if (nResult == 5 && bReady) {
    return {bOutdated ? NextScreen::kOutdatedPrompt : NextScreen::kDownloadWindow, 1, false};
  }
  if (nResult == 2 && bReady) {
    // The event is built once before the version question and once more for the prompt.
    if (bOutdated) return {NextScreen::kOutdatedPrompt, 2, false};
    return {NextScreen::kDownloadWindowBuiltInLook, 1, false};
  }
  // Results 5 and 2 also end here when the configuration is not ready, and then no startup event
  // is asked for.
  const bool bFetchFailure = nResult == 0 || nResult == 1;
  return {NextScreen::kInitFailedPrompt, bFetchFailure ? 1 : 0, nResult == 3};
}
