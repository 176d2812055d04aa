/*
 * Composes the tray tips and cuts the game's tip to the limit, counted in UTF-16 units.
 */
#include "download/tray_icon.h"

namespace {

const wchar_t kProductName[] = L"Norr游戏下载器";

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

std::wstring CutTrayTip(const std::wstring& tip) {
  if (tip.size() <= kTrayTipMaxChars) return tip;
  size_t nKeep = kTrayTipMaxChars;
  // If the 127th unit opens a surrogate pair, its other half would be cut off, so 126 are kept.
  if (IsHighSurrogate(tip[nKeep - 1])) --nKeep;
  return tip.substr(0, nKeep);
}

std::wstring MakeTrayTip(const std::wstring& gameName) {
  return CutTrayTip(std::wstring(kProductName) + L"-" + gameName + L"专版");
}

std::wstring MakeRemovedTrayTip() { return kProductName; }
