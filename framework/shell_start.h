#pragma once
// Starting a program or opening a document through the shell, the one way the program does it.
#include <windows.h>
#include <shellapi.h>

#include <string>

struct ShellStart {
  const wchar_t* verb = nullptr;  // the default verb when null
  std::wstring file;
  std::wstring parameters;
  std::wstring directory;
  int nShow = SW_SHOWNORMAL;
  bool bErrorUi = false;  // let the shell show its own dialog when it refuses
};

// False when the shell refuses. The new process's handle goes to *pProcess when asked for
// (null when the shell gives none); otherwise it is closed at once.
inline bool ShellStartProcess(const ShellStart& start, HANDLE* pProcess = nullptr) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | (start.bErrorUi ? 0 : SEE_MASK_FLAG_NO_UI);
  info.lpVerb = start.verb;
  info.lpFile = start.file.c_str();
  info.lpParameters = start.parameters.empty() ? nullptr : start.parameters.c_str();
  info.lpDirectory = start.directory.empty() ? nullptr : start.directory.c_str();
  info.nShow = start.nShow;
  if (!ShellExecuteExW(&info)) return false;
  if (pProcess) {
    *pProcess = info.hProcess;
  } else if (info.hProcess) {
    CloseHandle(info.hProcess);
  }
  return true;
}
