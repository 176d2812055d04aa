#include "partners/suite_locator.h"

SuiteLocatorState& GetSuiteLocatorState() {
  static SuiteLocatorState state;
  return state;
}

void LocateSuitePaths(HINSTANCE) {}
