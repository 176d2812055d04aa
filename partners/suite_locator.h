#pragma once
#include <windows.h>

// Locates the maker's security suite at start-up. Nothing is located yet: the locator's
// holders exist so that the start-up and teardown order is in place.
struct SuiteLocatorState {};

SuiteLocatorState& GetSuiteLocatorState();
void LocateSuitePaths(HINSTANCE hInstance);
