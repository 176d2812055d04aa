#pragma once
// The build identity stamped into the program's version block after the build:
// GUID "_" game number "_" channel (the channel may contain further underscores).
#include <string>

namespace norr {

// Longest stamp the program reads; longer text is cut before it is split.
constexpr size_t kMaxStampChars = 128;

struct BuildIdentity {
  std::wstring guid;
  std::wstring gameNumber;
  std::wstring channel;
  bool present = false;  // the stamp was understood
};

// Splits a stamp text (already cut to kMaxStampChars) into its fields.
BuildIdentity SplitStamp(const std::wstring& description);

// Cuts a version-block value at its NUL, at kMaxStampChars, or at the end of the block,
// whichever comes first.
std::wstring CutStampValue(const wchar_t* value, size_t charsAvailable);

// "%dE%d" of the system error and the read stage.
std::wstring FormatIdentityErrorTag(unsigned long lastError, int stage);

}  // namespace norr
