#pragma once
// The download speed limits of the tray menu and the window's menu: their texts, their command
// ids and the note shown beside the speed while one is in force.
#include <cstddef>
#include <cstdint>
#include <string>

// Commands of the five menu items, in the order of kSpeedLimitChoices (state/settings_parse.h).
constexpr unsigned kIdSpeedLimitFirst = 40;
constexpr size_t kSpeedLimitChoiceCount = 5;

// "不限速", "4 MB/s", "2 MB/s", "1 MB/s", "512 KB/s".
const wchar_t* SpeedLimitMenuText(size_t nIndex);
uint64_t SpeedLimitOfCommand(unsigned nCommand, bool* pbIsSpeedLimitCommand);
unsigned SpeedLimitCommand(uint64_t nBytesPerSecond);  // 0 when it is no choice
// "限速1MB/s"; empty without a limit.
std::wstring SpeedLimitNote(uint64_t nBytesPerSecond);
