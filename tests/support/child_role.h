#pragma once
// This test program run again in a child role: the child finds its role in an environment
// variable and runs only the test that plays it (a disabled test, which a run of the program
// leaves out, neither run nor skipped); its exit code tells the parent what happened. The child inherits the environment (TMP, the port file
// of the test server). Header-only.
#include <windows.h>

#include <string>

namespace norr_test {

constexpr DWORD kChildNotEnded = 999;

class CChildRole {
 public:
  CChildRole(const char* pszVariable, const char* pszRole, const wchar_t* pszTest) {
    SetEnvironmentVariableA(pszVariable, pszRole);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + pszTest;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &m_process))
      m_process = PROCESS_INFORMATION();
    SetEnvironmentVariableA(pszVariable, nullptr);
  }
  // A child still running is ended: it would hold the test's output open.
  ~CChildRole() {
    Kill();
    if (m_process.hThread) CloseHandle(m_process.hThread);
    if (m_process.hProcess) CloseHandle(m_process.hProcess);
  }
  CChildRole(const CChildRole&) = delete;
  CChildRole& operator=(const CChildRole&) = delete;

  bool Started() const { return m_process.hProcess != nullptr; }

  // Its exit code; kChildNotEnded when it did not end in time (it is ended then).
  DWORD WaitExit(DWORD dwMs) {
    DWORD nCode = kChildNotEnded;
    if (Started() && WaitForSingleObject(m_process.hProcess, dwMs) == WAIT_OBJECT_0)
      GetExitCodeProcess(m_process.hProcess, &nCode);
    Kill();
    return nCode;
  }

  // As a crash or a power cut ends it.
  void Kill() {
    if (Started() && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(m_process.hProcess, kChildNotEnded);
      WaitForSingleObject(m_process.hProcess, 10000);
    }
  }

 private:
  PROCESS_INFORMATION m_process = {};
};

}  // namespace norr_test
