#pragma once
// The file tests of the download window (it never writes a partial file itself).
#include <cstdint>
#include <string>

bool PathExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
// Size of an existing file; 0 when it cannot be opened.
uint64_t GetFileSize64(const std::wstring& path);
// Lowercase hexadecimal MD5 as the completion check computes it; "" when unreadable.
std::string FileMd5Hex(const std::wstring& path);
