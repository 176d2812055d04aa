/*
 * Keeps the program's small values in an INI file through the Windows profile functions. Every
 * access works out the path again and opens the file by name, so no handle or cached text is
 * shared between calls. An empty path means there is no state file, and each function handles that
 * case itself.
 */
#include "state/state_file.h"

#include <windows.h>

#include "config/downloader_config.h"
#include "framework/win_handles.h"

namespace {

const wchar_t kSection[] = L"Velomar";
const wchar_t kSuffix[] = L".tmp.cfg";
const DWORD kTempPathChars = 2048;
const DWORD kValueChars = 260;

}  // namespace

std::wstring GetStateFilePathFor(const std::wstring& guid) {
  wchar_t dir[kTempPathChars + 1] = {};
  DWORD nChars = GetTempPathW(kTempPathChars, dir);
  // When the buffer is too small, GetTempPathW returns the size it needs, which is above the
  // limit, and not an error.
  if (nChars == 0 || nChars > kTempPathChars) return std::wstring();
  std::wstring path(dir);
  if (path.back() != L'\\') path += L'\\';
  return path + guid + kSuffix;
}

std::wstring GetStateFilePath() { return GetStateFilePathFor(GetDownloaderConfig().GetGuid()); }

bool StateFileExists() {
  const std::wstring path = GetStateFilePath();
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ResetStateFile() {
  const std::wstring path = GetStateFilePath();
  if (path.empty()) return;
  DeleteFileW(path.c_str());
  CScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return;
  // A UTF-16 byte-order mark makes the profile functions keep the file in UTF-16.
  LARGE_INTEGER size = {};
  // OPEN_ALWAYS may open the old file if the deletion failed; the size check keeps the mark from
  // overwriting its first bytes.
  if (GetFileSizeEx(file.Get(), &size) && size.QuadPart == 0) {
    const unsigned char bom[2] = {0xFF, 0xFE};
    DWORD dwWritten = 0;
    WriteFile(file.Get(), bom, sizeof(bom), &dwWritten, nullptr);
  }
}

std::wstring ReadStateValue(const wchar_t* pszKey, const wchar_t* pszDefault) {
  wchar_t buffer[kValueChars] = {};
  const std::wstring path = GetStateFilePath();
  // pszDefault becomes a string here, so it must not be null.
  if (path.empty()) return pszDefault;
  GetPrivateProfileStringW(kSection, pszKey, pszDefault, buffer, kValueChars, path.c_str());
  return buffer;
}

std::wstring ReadStateValue(const wchar_t* pszKey) { return ReadStateValue(pszKey, L""); }

bool WriteStateValue(const wchar_t* pszKey, const std::wstring& value) {
  // WritePrivateProfileStringW would create a missing file; this check prevents that.
  if (!StateFileExists()) return false;
  return WritePrivateProfileStringW(kSection, pszKey, value.c_str(), GetStateFilePath().c_str()) !=
         FALSE;
}
