#pragma once
#include <string>

// Opens the folder holding the file with the file selected (a shortcut's target instead of
// the shortcut). Does nothing where the shell lacks open-folder-and-select.
void RevealInFolder(const std::wstring& filePath);
