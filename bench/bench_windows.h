#pragma once
// What the Windows benchmarks share: a fine clock, and the configuration and save directory a
// benchmark's window starts from.
#include <windows.h>

#include <string>

#include "config/downloader_config.h"
#include "state/state_file.h"

namespace norr_bench {

inline double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A configuration naming `url` and `size` as the document would, parsed as the program parses
// it, and `dir` recorded as the save directory.
inline bool LoadBenchConfig(const std::wstring& url, const std::wstring& size,
                            const std::wstring& dir) {
  CDownloaderConfig& config = GetDownloaderConfig();
  const std::wstring doc = L"[GameConfig]\r\nGameName=Bench\r\nGameSize=" + size +
                           L"\r\nGameDownloadLink=" + url +
                           L"\r\n[DownLoader]\r\nNewVersion=1.2.0.1027\r\n[Harbel]\r\nsafecheck=0\r\n";
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(doc.data()), doc.size() * sizeof(wchar_t));
  HANDLE h = CreateFileW(config.GetConfigFilePath().c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const BOOL written = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(h);
  if (!written || !config.ParseConfigFile()) return false;
  ResetStateFile();
  WritePrivateProfileStringW(L"Velomar", L"Dir", dir.c_str(), GetStateFilePath().c_str());
  return true;
}

}  // namespace norr_bench
