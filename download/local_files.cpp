#include "download/local_files.h"

#include <windows.h>

#include <cwctype>

#include "config/downloader_config.h"
#include "download/file_md5.h"
#include "framework/win_handles.h"

bool PathExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring TempDirectory() {
  wchar_t buffer[2049] = {};
  const DWORD n = GetTempPathW(2048, buffer);
  if (n == 0 || n > 2048) return std::wstring();
  std::wstring dir(buffer);
  if (dir.back() != L'\\') dir += L'\\';
  return dir;
}

uint64_t GetFileSize64(const std::wstring& path) {
  CScopedFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return 0;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.Get(), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

std::string FileMd5Hex(const std::wstring& path) {
  uint8_t digest[16] = {};
  if (!norr::ComputeFileMd5(path.c_str(), digest)) return std::string();
  return norr::HexDigest(digest, sizeof digest);
}

InstallerCheck CheckInstallerFile(const std::wstring& target) {
  CDownloaderConfig& config = GetDownloaderConfig();
  InstallerCheck check;
  check.checked = true;
  const uint64_t size = GetFileSize64(target);
  check.sizeOk = size != 0 && size == config.GetExpectedGameSize();
  std::wstring wanted = config.GetGameMd5();
  for (wchar_t& c : wanted) c = static_cast<wchar_t>(towlower(c));  // as the resume check
  if (!check.sizeOk || wanted.empty()) return check;
  const std::string md5 = FileMd5Hex(target);
  check.md5Known = !md5.empty();
  check.md5Ok = check.md5Known && std::wstring(md5.begin(), md5.end()) == wanted;
  return check;
}
