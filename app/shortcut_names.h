#pragma once
// The names of the desktop shortcut, from the program's path.
#include <string>

struct ShortcutNames {
  std::wstring fileName;  // the text after the last "\"
  std::wstring baseName;  // the file name before its last "."; empty when there is none
};

ShortcutNames MakeShortcutNames(const std::wstring& programPath);
