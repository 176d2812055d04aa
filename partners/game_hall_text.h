#pragma once
// The texts of the game hall hand-off: readiness by version, the two command lines and the
// path of the game hall program. Pure text work, also built natively.
#include <cstdint>
#include <string>

namespace norr {

// Name of the game hall program, also the name of its App Paths entry.
extern const wchar_t kGameHallExeName[];
// The oldest game hall that can take over a download.
extern const wchar_t kReadyGameHallVersion[];

// "%d.%d.%d.%d" of a fixed file version's two 32-bit halves.
std::wstring FormatFileVersion(uint32_t nVersionMS, uint32_t nVersionLS);

// The game hall can take over when its version text is not below kReadyGameHallVersion,
// compared code unit by code unit: "3.3.3.999" and "3.4.0.1" are ready, "10.0.0.1" and ""
// are not.
bool IsHallVersionReady(const std::wstring& version);

// `dir` without any trailing "\": a closing "\" would escape the quote around it.
std::wstring TrimTrailingBackslashes(std::wstring dir);

// /wtxz -gid:<game number> -dlp:"<save directory>" shit
std::wstring FormatGameHallParameters(const std::wstring& gameNumberText,
                                      const std::wstring& saveDir);

// /S /shortcut -pid:<channel>
std::wstring FormatInstallerParameters(const std::wstring& channel);

// The folder of a file path, as the platform's remove-file-spec gives it: "C:\a\b.exe" gives
// "C:\a", "C:\b.exe" gives "C:\", a bare name gives "".
std::wstring RemoveLastPathComponent(const std::wstring& path);

// `dir` and `name` joined with exactly one "\" (the name alone when dir is empty).
std::wstring CombinePath(const std::wstring& dir, const std::wstring& name);

}  // namespace norr
