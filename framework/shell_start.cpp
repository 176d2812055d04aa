#include "framework/shell_start.h"

#include <atomic>

namespace {

std::atomic<ShellExecuteExFunction> g_pfnShellExecuteEx{nullptr};

}  // namespace

void SetShellExecuteExForTests(ShellExecuteExFunction pfn) { g_pfnShellExecuteEx = pfn; }

bool ShellStartProcess(const ShellStart& start, HANDLE* pProcess) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | (start.bErrorUi ? 0 : SEE_MASK_FLAG_NO_UI);
  info.lpVerb = start.verb;
  info.lpFile = start.file.c_str();
  info.lpParameters = start.parameters.empty() ? nullptr : start.parameters.c_str();
  info.lpDirectory = start.directory.empty() ? nullptr : start.directory.c_str();
  info.nShow = start.nShow;
  const ShellExecuteExFunction pfn = g_pfnShellExecuteEx.load();
  if (!(pfn ? pfn(&info) : ShellExecuteExW(&info))) return false;
  if (pProcess) {
    *pProcess = info.hProcess;
  } else if (info.hProcess) {
    CloseHandle(info.hProcess);
  }
  return true;
}
