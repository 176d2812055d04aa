#include "download/speed_limit.h"

#include "state/settings_parse.h"

static_assert(sizeof(kSpeedLimitChoices) / sizeof(kSpeedLimitChoices[0]) == kSpeedLimitChoiceCount,
              "one menu item per choice");

namespace {

const wchar_t* const kMenuTexts[kSpeedLimitChoiceCount] = {L"不限速", L"4 MB/s", L"2 MB/s",
                                                           L"1 MB/s", L"512 KB/s"};
const wchar_t* const kNotes[kSpeedLimitChoiceCount] = {L"", L"限速4MB/s", L"限速2MB/s",
                                                       L"限速1MB/s", L"限速512KB/s"};

size_t IndexOf(uint64_t nBytesPerSecond) {
  for (size_t i = 0; i < kSpeedLimitChoiceCount; ++i)
    if (kSpeedLimitChoices[i] == nBytesPerSecond) return i;
  return kSpeedLimitChoiceCount;
}

}  // namespace

const wchar_t* SpeedLimitMenuText(size_t nIndex) {
  return nIndex < kSpeedLimitChoiceCount ? kMenuTexts[nIndex] : L"";
}

uint64_t SpeedLimitOfCommand(unsigned nCommand, bool* pbIsSpeedLimitCommand) {
  const bool bIs = nCommand >= kIdSpeedLimitFirst && nCommand < kIdSpeedLimitFirst + kSpeedLimitChoiceCount;
  *pbIsSpeedLimitCommand = bIs;
  return bIs ? kSpeedLimitChoices[nCommand - kIdSpeedLimitFirst] : 0;
}

unsigned SpeedLimitCommand(uint64_t nBytesPerSecond) {
  const size_t nIndex = IndexOf(nBytesPerSecond);
  return nIndex < kSpeedLimitChoiceCount ? kIdSpeedLimitFirst + static_cast<unsigned>(nIndex) : 0;
}

std::wstring SpeedLimitNote(uint64_t nBytesPerSecond) {
  const size_t nIndex = IndexOf(nBytesPerSecond);
  return nIndex < kSpeedLimitChoiceCount ? kNotes[nIndex] : L"";
}
