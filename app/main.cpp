/*
 * Hands the program instance to ProgramMain and returns its exit code.
 */
#include <windows.h>

#include "app/startup.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
  return ProgramMain(hInstance);
}
