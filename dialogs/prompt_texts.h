#pragma once
// The fixed texts of the prompts, and the game hall prompts' rule for their message.
#include <string>

#include "trust/start_decision.h"

extern const wchar_t kOlderVersionMessage[];
extern const wchar_t kInitialFailedMessage[];
extern const wchar_t kDownloadFailedMessage[];
extern const wchar_t kFileCheckFailedMessage[];
extern const wchar_t kFileDamagedMessage[];
// The engine finished, but its file is not at the target (taken by an antivirus).
extern const wchar_t kFileMissingMessage[];
// The network stayed down for the whole wait.
extern const wchar_t kNetworkDownMessage[];
// The game hall could not take the download: its installer did not run, or ran and left no
// game hall to be found.
extern const wchar_t kHallNotStartedMessage[];
extern const wchar_t kHallNotFoundMessage[];
// Why the file check failed prompt refused to start a file ("" for a digest or size check).
const wchar_t* TrustRefusalReason(TrustRefusal refusal);
extern const wchar_t kDirOpenFailedMessage[];
// A download stopped by its disk: full, written to without rights, or gone.
extern const wchar_t kDiskFullMessage[];
extern const wchar_t kNoWriteRightsMessage[];
extern const wchar_t kDirectoryGoneMessage[];
extern const wchar_t kQuitPromptMessage[];
extern const wchar_t kHallQuestionMessage[];
// Filled with the game name ("%ls").
extern const wchar_t kInstallGameMessageFormat[];
// The game hall prompts show this when they are given no text.
extern const wchar_t kHallPromptDefaultMessage[];

// Maximum length of a game hall prompt's message, in characters.
constexpr size_t kHallPromptMaxChars = 50;

// An empty text becomes the default; the text is cut at its first "￥" (U+FFE5) and then to
// its first 50 characters (never between the halves of a surrogate pair).
std::wstring MakeHallPromptMessage(const std::wstring& text);
