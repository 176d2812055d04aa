#pragma once
// Whether a path read from a file beside the program may be used to create a folder.
#include <string>

// "X:\..." with a drive letter: a full path on a local drive. Relative paths (they would land
// wherever the program was started from), drive-relative ones ("C:data"), UNC paths and
// device paths ("\\server\share", "\\?\", "\\.\": a planted file must not make the program
// contact a network share) are not.
bool IsLocalAbsolutePath(const std::wstring& path);
