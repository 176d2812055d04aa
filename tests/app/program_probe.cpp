// The program itself, built from the same sources with one difference for the tests that run
// it as a process: its configuration requests go to the loopback test server named by
// NORR_TESTSERVER_PORT_FILE, or to the service NORR_TEST_CONFIG_SERVICE names with its scheme
// ("https://127.0.0.1:18443"); the program's built-in service otherwise.
#include <windows.h>

#include <string>

#include "app/startup.h"
#include "config/downloader_config.h"
#include "test_server_client.h"

namespace {

void UseServiceOfTheTest() {
  wchar_t service[256] = {};
  const DWORD nChars = GetEnvironmentVariableW(L"NORR_TEST_CONFIG_SERVICE", service, 256);
  const std::wstring text = nChars > 0 && nChars < 256 ? service : L"";
  const size_t nSchemeEnd = text.find(L"://");
  if (nSchemeEnd == std::wstring::npos) return;
  GetDownloaderConfig().SetConfigScheme(text.substr(0, nSchemeEnd));
  GetDownloaderConfig().SetConfigHost(text.substr(nSchemeEnd + 3));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
  if (const int nPort = norr_test::TestServerPort()) {
    GetDownloaderConfig().SetConfigScheme(L"http");  // the loopback test server's
    GetDownloaderConfig().SetConfigHost(L"127.0.0.1:" + std::to_wstring(nPort));
  }
  UseServiceOfTheTest();
  return ProgramMain(hInstance);
}
