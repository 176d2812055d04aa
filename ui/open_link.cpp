#include "open_link.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "web_address.h"

bool OpenWebAddress(const std::wstring& url) {
  if (!IsWebAddress(url)) return false;
  HINSTANCE result = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

bool OpenWithShell(const std::wstring& url) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = url.c_str();
  info.nShow = SW_SHOW;
  return ShellExecuteExW(&info) != FALSE;
}

bool OpenWithInternetExplorer(const std::wstring& url) {
  wchar_t programFiles[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE)) return false;
  std::wstring program = std::wstring(L"\"") + programFiles + L"\\Internet Explorer\\IEXPLORE.EXE\"";
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = url.c_str();
  info.nShow = SW_SHOWDEFAULT;
  if (!ShellExecuteExW(&info)) return false;
  if (info.hProcess) CloseHandle(info.hProcess);
  return true;
}

}  // namespace

bool OpenLinkInBrowser(const std::wstring& url) {
  if (!IsWebAddress(url)) return false;
  return OpenWithShell(url) || OpenWithInternetExplorer(url);
}
