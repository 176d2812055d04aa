#include "download/shell_install_actions.h"

#include <shellapi.h>

#include "download/message_wait.h"
#include "framework/shell_start.h"
#include "framework/win_handles.h"

bool CShellInstallActions::Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

intptr_t CShellInstallActions::Open(const std::wstring& path) {
  return reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOW));
}

bool CShellInstallActions::Download(const std::wstring& url, const std::wstring& path) {
  return m_transfer.DownloadToFile(url.c_str(), path.c_str());
}

ElevatedRunResult CShellInstallActions::RunElevatedAndWait(const std::wstring& path) {
  ShellStart start;
  start.verb = L"runas";
  start.file = path;
  start.bErrorUi = true;
  HANDLE hProcess = nullptr;
  if (!ShellStartProcess(start, &hProcess)) return kElevatedRunRefused;
  if (hProcess == nullptr) return kElevatedRunEnded;  // nothing of it left to wait for
  CScopedHandle process(hProcess);
  return WaitForProcessWithMessages(process.Get()) == kWaitQuit ? kElevatedRunInterrupted
                                                                 : kElevatedRunEnded;
}

void CShellInstallActions::Pause(unsigned nMilliseconds) { PauseWithMessages(nMilliseconds); }

bool CShellInstallActions::Delete(const std::wstring& path) {
  return DeleteFileW(path.c_str()) != FALSE;
}
