// Stands in for the maker's archive tool setup. Run without arguments it makes the shell know a
// program for ".norrgame" files: a copy of itself in the temporary directory, which, started
// as "--opened <file>", records the opening in "<file>.opened". The association is written
// through HKEY_CLASSES_ROOT, the view the shell reads (Wine's does not merge the user's
// Software\Classes into it).
// With NORR_UNPACKER_GATE set it first signals the event of that name + "-started" and waits
// for the event of that name, so a test can look at the waiting downloader.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

const wchar_t kExtension[] = L".norrgame";
const wchar_t kProgId[] = L"NorrTestGame.File";
const wchar_t kOpenCommand[] = L"NorrTestGame.File\\shell\\open\\command";

bool SetDefaultValue(const wchar_t* pszKey, const std::wstring& value) {
  HKEY hKey = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, pszKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LONG r = RegSetValueExW(hKey, nullptr, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(hKey);
  return r == ERROR_SUCCESS;
}

void PassTheGate() {
  wchar_t gate[200] = {};
  if (!GetEnvironmentVariableW(L"NORR_UNPACKER_GATE", gate, 200)) return;
  HANDLE hStarted = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(gate) + L"-started").c_str());
  if (hStarted) {
    SetEvent(hStarted);
    CloseHandle(hStarted);
  }
  HANDLE hGate = OpenEventW(SYNCHRONIZE, FALSE, gate);
  if (hGate) {
    WaitForSingleObject(hGate, 60000);  // a stuck test must not keep this process forever
    CloseHandle(hGate);
  }
}

int Register() {
  wchar_t self[MAX_PATH] = {}, temp[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  GetTempPathW(MAX_PATH, temp);
  const std::wstring opener = std::wstring(temp) + L"norr_test_opener.exe";
  if (!CopyFileW(self, opener.c_str(), FALSE)) return 2;
  if (!SetDefaultValue(kExtension, kProgId)) return 3;
  if (!SetDefaultValue(kOpenCommand, L"\"" + opener + L"\" --opened \"%1\"")) return 4;
  return 0;
}

int RecordOpening(const wchar_t* pszFile) {
  const std::wstring record = std::wstring(pszFile) + L".opened";
  HANDLE hFile = CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return 5;
  CloseHandle(hFile);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int nArgs = 0;
  wchar_t** ppArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
  if (ppArgs != nullptr && nArgs == 3 && lstrcmpW(ppArgs[1], L"--opened") == 0)
    return RecordOpening(ppArgs[2]);
  PassTheGate();
  return Register();
}
