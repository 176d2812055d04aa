/*
 * Takes the program's own path, derives the shortcut's names from it and saves a shell link
 * through COM in the desktop folder. A shortcut already there is deleted only once both paths are
 * known.
 */
#include "app/desktop_shortcut.h"

#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "app/shortcut_names.h"
#include "framework/com_ptr.h"

namespace {

bool SaveShellLink(const std::wstring& programPath, const std::wstring& description,
                   const std::wstring& shortcutPath) {
  // Locals are destroyed in reverse order, so both interface pointers go before this object does.
  CScopedComInit com;
  CComPtrOwner<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.OutPtr())))
    return false;
  CComPtrOwner<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutPtr()))) return false;
  link->SetPath(programPath.c_str());
  link->SetArguments(L"");
  link->SetDescription(description.c_str());
  link->SetWorkingDirectory(L"");
  return SUCCEEDED(file->Save(shortcutPath.c_str(), TRUE));
}

}  // namespace

void CreateDesktopShortcut(HWND) {
  wchar_t program[MAX_PATH] = {};
  const DWORD nChars = GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A return of MAX_PATH means the path was cut off, and a shortcut to a truncated path would not
  // name the program.
  if (nChars == 0 || nChars >= MAX_PATH) return;
  const ShortcutNames names = MakeShortcutNames(program);
  wchar_t desktop[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE)) return;
  const std::wstring shortcut = std::wstring(desktop) + L"\\" + names.baseName + L".lnk";
  if (GetFileAttributesW(shortcut.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(shortcut.c_str());
  SaveShellLink(program, names.fileName, shortcut);
}
