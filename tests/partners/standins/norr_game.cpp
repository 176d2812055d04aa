// Stand-in for the maker's game hall "NorrGame.exe": appends its command line and working
// directory to "NorrGame.launches.txt" beside itself (one "cmd=" and one "cwd=" line per
// start, UTF-8), then runs until the event "NorrGameStandInEnd" is set (or ten minutes pass,
// so a failed test leaves nothing behind for long).
#include <windows.h>

#include <string>

namespace {

std::string ToUtf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

std::wstring OwnDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

void RecordStart() {
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::string record =
      "cmd=" + ToUtf8(GetCommandLineW()) + "\ncwd=" + ToUtf8(cwd) + "\n";
  const std::wstring log = OwnDirectory() + L"NorrGame.launches.txt";
  // Other copies may record at the same moment: retry while the file is held.
  for (int attempt = 0; attempt < 200; ++attempt) {
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
      CloseHandle(file);
      return;
    }
    Sleep(10);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  RecordStart();
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, L"NorrGameStandInEnd");
  WaitForSingleObject(end, 10 * 60 * 1000);
  return 0;
}
