#pragma once
// The platform's temporary directory, named one way for every user of it.
#include <string>

// With a trailing "\"; "" when the platform cannot name it (long paths are taken whole).
std::wstring GetTempDirectory();
