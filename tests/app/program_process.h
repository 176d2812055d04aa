#pragma once
// Runs stamped copies of the program (program_probe) beside the test program and watches their
// windows from outside.
#include <windows.h>

#include <functional>
#include <string>

class ProgramProcess {
 public:
  explicit ProgramProcess(const std::wstring& exe, const std::wstring& args = L"");
  ~ProgramProcess();  // a copy still running is killed
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool Started() const { return m_pi.hProcess != nullptr; }
  bool Running() const;
  DWORD ProcessId() const { return m_pi.dwProcessId; }
  // The exit code, or -1 when the process did not end within the time.
  long WaitExit(DWORD ms = 30000) const;

 private:
  PROCESS_INFORMATION m_pi = {};
};

bool WaitUntil(const std::function<bool()>& pred, DWORD ms = 30000);
// The window whose class name is exactly `className`, once it exists.
HWND WaitForWindowOfClass(const wchar_t* className);
// A visible top-level window of the process whose class name contains the text (the
// framework names classes after the C++ class).
HWND WaitForProcessWindow(const ProgramProcess& process, const wchar_t* classPart);

// The engine library a copy unpacks at start: temporary directory, GUID, "NorrP2SP.dll".
std::wstring EngineLibraryPath(const wchar_t* guid);
bool FileExists(const std::wstring& path);
// Serves a complete, ready document for the build's GUID; returns the file to delete after.
std::wstring ServeProgramDocument(const wchar_t* guid);
