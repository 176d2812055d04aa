#pragma once
// How a gtest program ends for ctest: its failures as gtest reports them, and 77 (registered as
// the skip code) when every test that ran passed but some skipped themselves because their
// environment is missing, so ctest shows the program as skipped, not passed. Header-only: the
// Windows and the native entry points and test programs with their own entry point share it.
#include <gtest/gtest.h>

#include <cstdio>

namespace norr_test {

constexpr int kSkippedExitCode = 77;

inline int RunAllTestsWithSkips() {
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  if (tests.skipped_test_count() == 0) return 0;
  std::printf("%d test(s) skipped for want of their environment\n", tests.skipped_test_count());
  return kSkippedExitCode;
}

}  // namespace norr_test
