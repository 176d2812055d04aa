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

// False when the shell refuses (GetLastError tells why, ERROR_CANCELLED when the user declined
// an elevation). The new process's handle goes to *pProcess when asked for (null when the
// shell gives none); otherwise it is closed at once.
bool ShellStartProcess(const ShellStart& start, HANDLE* pProcess = nullptr);

// What ShellStartProcess calls; tests put a stand-in for the shell here (a user who declines
// the elevation prompt, which Wine never shows). Null puts the shell back.
typedef BOOL(WINAPI* ShellExecuteExFunction)(SHELLEXECUTEINFOW*);
void SetShellExecuteExForTests(ShellExecuteExFunction pfn);
