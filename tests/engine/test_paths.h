#pragma once
// File and process helpers shared by the engine host tests.
#include <cstdint>
#include <string>
#include <vector>

// A file of the build tree (a Unix path under Wine) as a Windows path.
std::wstring BuildTreePath(const char* path);
// A fresh path in the temporary directory, unique to this process and `name`.
std::wstring TempTestPath(const std::wstring& name);
bool FileExists(const std::wstring& path);
std::vector<uint8_t> ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
// Runs the program with the arguments and returns its exit code (-1 when it did not start).
int RunProcess(const std::wstring& program, const std::wstring& arguments);
