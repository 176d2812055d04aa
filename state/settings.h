#pragma once
// Typed accessors of the state file's keys. Writers do nothing while the file does not exist;
// readers give the defaults then.
#include <cstdint>
#include <string>

#include "state/settings_parse.h"

void SaveDir(const std::wstring& dir);
std::wstring LoadDir();

// "IsHarbelDownLoad": 1 when the download was handed to the game hall.
void SaveHarbelDownLoad(int nValue);
// Without the file: `bDefault` (the check box's state).
bool LoadHarbelDownLoad(bool bDefault);

// "DlHarbel": the game hall check box.
void SaveDlHarbel(int nValue);
bool LoadDlHarbel(bool bDefault);

// "HarbelSize": the game hall installer's size, the full 64-bit count.
void SaveHarbelSize(uint64_t nSize);
uint64_t LoadHarbelSize();

// "DownLoaderQuitFlag": "1" background, "2" quit.
void SaveQuitFlag(const std::wstring& flag);
bool LoadQuitFlag(std::wstring* pFlag);

// "SpeedLimit": the download's speed limit in bytes per second, one of kSpeedLimitChoices.
void SaveSpeedLimit(uint64_t nBytesPerSecond);
uint64_t LoadSpeedLimit();

// The reset of a fresh start: the user's choices (the quit answer, the speed limit) survive it.
void ResetStateFileKeepingQuitFlag();
