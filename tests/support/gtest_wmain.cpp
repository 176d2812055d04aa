// Entry point of the Windows test programs, which link with -municode. Linked from an archive,
// so a test that brings its own wmain keeps it.
#include "gtest_outcome.h"

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return norr_test::RunAllTestsWithSkips();
}
