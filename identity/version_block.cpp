/*
 * Reads two texts from a file's version resource: the FileDescription string and the fixed file
 * version. Both readers load the whole resource into a local byte vector and let VerQueryValueW
 * hand out pointers into it, so what they return is copied before the vector is destroyed. The
 * description reader also reports the stage it stopped at, while the version reader answers any
 * failure with an empty text.
 */
#include "identity/version_block.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "identity/build_identity.h"

namespace norr {

bool ReadVersionDescription(const std::wstring& path, std::wstring* description, int* stage) {
  // Drops an error left over from earlier calls, so that a code read after a failure does not date
  // from before this function.
  SetLastError(0);
  *stage = kStageNotStarted;
  description->clear();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  // One byte even for size 0, so that data() points at real storage in the call below.
  std::vector<BYTE> block(size ? size : 1, 0);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
    *stage = kStageNoVersionInfo;
    return false;
  }
  struct Translation { WORD language; WORD codePage; };
  Translation* translations = nullptr;
  UINT translationBytes = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &translationBytes)) {
    *stage = kStageNoTranslation;
    return false;
  }
  // One entry is two 16-bit words, 4 bytes, and only the first entry is used.
  if (translationBytes < 4) {
    *stage = kStageShortTranslation;
    return false;
  }
  wchar_t query[50];
  // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\FileDescription: 40
  // characters and the NUL, within the 50 of the buffer.
  if (std::swprintf(query, 50, L"\\StringFileInfo\\%04x%04x\\FileDescription",
                    translations[0].language, translations[0].codePage) < 0) {
    return false;
  }
  wchar_t* value = nullptr;
  UINT valueChars = 0;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &valueChars)) {
    *stage = kStageNoDescription;
    return false;
  }
  // The value runs to its NUL, not to its declared length (a longer stamp overwrote a shorter
  // placeholder), but never past the end of the block.
  const BYTE* end = block.data() + block.size();
  // Bytes left in the block, turned into characters: a value that starts 100 bytes before the end
  // may run to 50.
  const size_t available = (end - reinterpret_cast<const BYTE*>(value)) / sizeof(wchar_t);
  *description = CutStampValue(value, available);
  *stage = kStageDescriptionRead;
  return true;
}

std::wstring ReadFileVersionText(const std::wstring& path) {
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  if (!size) return {};
  std::vector<BYTE> block(size, 0);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &bytes) ||
      bytes < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  wchar_t text[64];
  std::swprintf(text, 64, L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  return text;
}

std::wstring GetModulePath(void* module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), path, MAX_PATH);
  // A path that does not fit makes the call return the buffer size, so n == MAX_PATH yields an
  // empty text, as a failure (0) does, and not a cut path.
  return std::wstring(path, n < MAX_PATH ? n : 0);
}

}  // namespace norr
