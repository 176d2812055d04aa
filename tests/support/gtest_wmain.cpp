// Entry point of the Windows test programs, which link with -municode. Linked from an archive,
// so a test that brings its own wmain keeps it.
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
