/*
 * Passes an address to the shell only after IsWebAddress has accepted it; OpenLinkInBrowser also
 * has a second route.
 */
#include "open_link.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "framework/shell_start.h"
#include "web_address.h"

bool OpenWebAddress(const std::wstring& url) {
  if (!IsWebAddress(url)) return false;
  HINSTANCE result = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOW);
  // ShellExecuteW returns no real instance handle: values up to 32 are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

// Neither this helper nor the next checks the address; the caller must have done so.
bool OpenWithShell(const std::wstring& url) {
  ShellStart start;
  start.verb = L"open";
  start.file = url;
  start.nShow = SW_SHOW;
  return ShellStartProcess(start);
}

bool OpenWithInternetExplorer(const std::wstring& url) {
  wchar_t programFiles[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE)) return false;
  // Quoted because the folder's path can contain spaces.
  std::wstring program = std::wstring(L"\"") + programFiles + L"\\Internet Explorer\\IEXPLORE.EXE\"";
  ShellStart start;
  start.verb = L"open";
  start.file = program;
  start.parameters = url;
  start.nShow = SW_SHOWDEFAULT;
  return ShellStartProcess(start);
}

}  // namespace

bool OpenLinkInBrowser(const std::wstring& url) {
  if (!IsWebAddress(url)) return false;
  return OpenWithShell(url) || OpenWithInternetExplorer(url);
}
