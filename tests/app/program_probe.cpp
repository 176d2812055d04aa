// The program itself, built from the same sources with one difference for the tests that run
// it as a process: its configuration requests go to the loopback test server named by
// NORR_TESTSERVER_PORT_FILE (the program's built-in host otherwise).
#include <windows.h>

#include <string>

#include "app/startup.h"
#include "config/downloader_config.h"
#include "test_server_client.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
  if (const int nPort = norr_test::TestServerPort())
    GetDownloaderConfig().SetConfigHost(L"127.0.0.1:" + std::to_wstring(nPort));
  return ProgramMain(hInstance);
}
