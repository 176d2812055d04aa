#pragma once
// Reads the program's own version block through the platform's version API.
#include <string>

namespace norr {

// Where ReadVersionDescription stopped; the second number of the identity error tag.
enum IdentityReadStage {
  kStageDescriptionRead = 0,
  kStageNoVersionInfo = 1,
  kStageNoTranslation = 2,
  kStageNoDescription = 3,
  kStageShortTranslation = 4,
  kStageNotStarted = 5,
};

// The "FileDescription" of the first translation, cut to 128 characters. Leaves the system
// error of the failing call in GetLastError.
bool ReadVersionDescription(const std::wstring& path, std::wstring* description, int* stage);

// "%d.%d.%d.%d" of the fixed file version (not the product version); empty on failure.
std::wstring ReadFileVersionText(const std::wstring& path);

// Path of the running program, or of the given module.
std::wstring GetModulePath(void* module = nullptr);

}  // namespace norr
