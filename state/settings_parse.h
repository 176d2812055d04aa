#pragma once
// How the state file's texts read: pure, so every platform's tests share it.
#include <cstdint>
#include <string>

constexpr uint64_t kDefaultHarbelSize = 10485760;

// True exactly for the text "1".
bool ParseStateFlag(const std::wstring& text);
// Base-10 after optional white space and sign; no digits, 0 or a negative value give the
// default. Values of 2 GiB and more read back whole.
uint64_t ParseHarbelSize(const std::wstring& text);
std::wstring FormatHarbelSize(uint64_t nSize);
// "1" and "2" are answers; anything else counts as none.
bool IsQuitAnswer(const std::wstring& text);

// The download speed limits the user can choose, in bytes per second; 0 is none.
constexpr uint64_t kSpeedLimitChoices[] = {0, 4194304, 2097152, 1048576, 524288};
// One of the choices written in decimal; any other text (a hand edit) means no limit.
uint64_t ParseSpeedLimit(const std::wstring& text);
