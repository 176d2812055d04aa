// Prints the build identity the program reads from a module: its own file, or the file named
// by the first argument. One "key=value" line each, UTF-8.
#include <windows.h>
#include <imagehlp.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/downloader_config.h"

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The explicit length keeps the terminator out of the count, so n is the exact size of the
  // result. A length of 0 would make the call fail, hence the early return.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                      nullptr, nullptr);
  return out;
}

bool ChecksumMatches(const std::wstring& path) {
  DWORD stored = 0, computed = 0;
  // A file that cannot be mapped counts as a mismatch, and so does one whose stored checksum was
  // left at 0 while the computed sum is not.
  return MapFileAndCheckSumW(const_cast<wchar_t*>(path.c_str()), &stored, &computed) ==
             CHECKSUM_SUCCESS &&
         stored == computed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring path;
  if (argc > 1) path = argv[1];
  std::unique_ptr<CDownloaderConfig> owned(path.empty() ? new CDownloaderConfig()
                                                        : new CDownloaderConfig(path));
  CDownloaderConfig& config = *owned;
  // Filled in after the configuration object is built, so the default constructor is still the one
  // used for the program's own file; from here on the path serves the checksum alone.
  if (path.empty()) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    path = self;
  }
  std::printf("guid=%s\n", Utf8(config.GetGuid()).c_str());
  std::printf("game=%s\n", Utf8(config.GetGameNumber()).c_str());
  std::printf("channel=%s\n", Utf8(config.GetChannel()).c_str());
  std::printf("present=%d\n", config.HasIdentity() ? 1 : 0);
  std::printf("errortag=%s\n", Utf8(config.GetIdentityErrorTag()).c_str());
  std::printf("version=%s\n", Utf8(config.GetVersionString()).c_str());
  std::printf("checksum=%s\n", ChecksumMatches(path) ? "ok" : "bad");
  // Zero even for a missing identity or a bad checksum: callers have to read the lines.
  return 0;
}
