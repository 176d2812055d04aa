/*
 * Splits a program path at its last backslash and last dot: C:\Games\setup.v2.exe gives file name
 * setup.v2.exe and base name setup.v2.
 */
#include "app/shortcut_names.h"

ShortcutNames MakeShortcutNames(const std::wstring& programPath) {
  ShortcutNames names;
  const size_t nSlash = programPath.rfind(L'\\');
  names.fileName = nSlash == std::wstring::npos ? programPath : programPath.substr(nSlash + 1);
  const size_t nDot = names.fileName.rfind(L'.');
  if (nDot != std::wstring::npos) names.baseName = names.fileName.substr(0, nDot);
  return names;
}
