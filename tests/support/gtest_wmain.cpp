// Entry point of the Windows test programs, which link with -municode. Linked from an archive,
// so a test that brings its own wmain keeps it.
#include <windows.h>

#include <cstdio>

#include "gtest_outcome.h"

namespace {

// A crash must fail the program at once with its place. Left to Wine, the debugger it starts
// either waits on a dialog until the test's time-out or ends the program with exit code 0.
LONG WINAPI ReportCrashAndFail(EXCEPTION_POINTERS* pInfo) {
  const testing::TestInfo* pTest = testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "crash: exception 0x%08lx at %p in %s.%s\n",
               pInfo->ExceptionRecord->ExceptionCode, pInfo->ExceptionRecord->ExceptionAddress,
               pTest ? pTest->test_suite_name() : "(no test)", pTest ? pTest->name() : "");
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetUnhandledExceptionFilter(ReportCrashAndFail);
  testing::InitGoogleTest(&argc, argv);
  return norr_test::RunAllTestsWithSkips();
}
