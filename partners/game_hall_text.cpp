#include "partners/game_hall_text.h"

#include "config/number_text.h"

namespace norr {

const wchar_t kGameHallExeName[] = L"NorrGame.exe";
const wchar_t kReadyGameHallVersion[] = L"3.3.3.1000";

std::wstring FormatFileVersion(uint32_t nVersionMS, uint32_t nVersionLS) {
  // Each part is a 16-bit field printed with "%d".
  return std::to_wstring(nVersionMS >> 16) + L"." + std::to_wstring(nVersionMS & 0xFFFF) + L"." +
         std::to_wstring(nVersionLS >> 16) + L"." + std::to_wstring(nVersionLS & 0xFFFF);
}

bool IsHallVersionReady(const std::wstring& version) {
  return version.compare(kReadyGameHallVersion) >= 0;
}

std::wstring TrimTrailingBackslashes(std::wstring dir) {
  while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  return dir;
}

std::wstring FormatGameHallParameters(const std::wstring& gameNumberText,
                                      const std::wstring& saveDir) {
  const int32_t gameNumber = ParseDecimalLongText(gameNumberText.c_str());
  return L"/wtxz -gid:" + std::to_wstring(gameNumber) + L" -dlp:\"" +
         TrimTrailingBackslashes(saveDir) + L"\" shit";
}

std::wstring FormatInstallerParameters(const std::wstring& channel) {
  return L"/S /shortcut -pid:" + channel;
}

std::wstring RemoveLastPathComponent(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  // The root keeps its backslash: "C:\" and "\".
  const bool root = slash == 0 || (slash == 2 && path[1] == L':');
  return path.substr(0, root ? slash + 1 : slash);
}

std::wstring CombinePath(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  if (dir.back() == L'\\') return dir + name;
  return dir + L"\\" + name;
}

}  // namespace norr
