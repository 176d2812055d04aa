/*
 * Tries a fixed list of paths for the platform and returns the contents of those that open and
 * look like PE files.
 */
#include "tests/engine/test_files.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

#ifdef _WIN32
const char* const kCandidates[] = {
    "C:\\windows\\system32\\kernel32.dll",
    "C:\\windows\\system32\\msvcrt.dll", "C:\\windows\\notepad.exe"};
#else
const char* const kCandidates[] = {
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll",
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll",
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe"};
#endif

}  // namespace

std::vector<std::vector<uint8_t>> LoadSamplePeFiles() {
  std::vector<std::vector<uint8_t>> files;
  for (const char* path : kCandidates) {
    std::ifstream in(path, std::ios::binary);
    // A path that doesn't open is skipped, so callers must cope with fewer files or none.
    if (!in) continue;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // The size test comes first, so an empty file is not indexed.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') files.push_back(bytes);
  }
  return files;
}
