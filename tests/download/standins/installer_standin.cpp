// Stands in for a game installer: records that it ran, with its command line, in the file
// named after itself with ".ran" appended, and exits.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring record = std::wstring(self) + L".ran";
  HANDLE hFile = CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return 1;
  const wchar_t* pszCommandLine = GetCommandLineW();
  DWORD nWritten = 0;
  WriteFile(hFile, pszCommandLine, static_cast<DWORD>(lstrlenW(pszCommandLine) * sizeof(wchar_t)),
            &nWritten, nullptr);
  CloseHandle(hFile);
  return 0;
}
