/*
 * Answers what is on disk at a path: whether something or a directory is there, its size and its
 * MD5, with failure reported as false, 0 or an empty string.
 */
#include "download/local_files.h"

#include <windows.h>

#include "digest/file_md5.h"
#include "framework/win_handles.h"

bool PathExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t GetFileSize64(const std::wstring& path) {
  // Sharing for writing lets the size be read while another handle has the file open for writing.
  // An empty file gives 0 as well, so 0 alone does not prove a failure.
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
