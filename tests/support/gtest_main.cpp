// Entry point of the native test programs. Linked from an archive, so a test that brings its
// own main keeps it.
#include "gtest_outcome.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return norr_test::RunAllTestsWithSkips();
}
