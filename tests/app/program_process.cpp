/*
 * Starts copies of the program from the test program's own folder and observes them by process
 * handle, window search and files. Both window waits poll through WaitUntil and return null when
 * its default time runs out, so tests have to check the result. ServeProgramDocument writes the
 * configuration document for a GUID into the folder named by the environment.
 */
#include "program_process.h"

#include "test_server_client.h"

namespace {

std::wstring TestDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  // Keeps the trailing backslash, so a file name can be appended directly.
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

struct WindowSearch {
  DWORD processId;
  const wchar_t* classPart;
  HWND found;
};

BOOL CALLBACK MatchProcessWindow(HWND hWnd, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(hWnd, &owner);
  wchar_t name[256] = {};
  GetClassNameW(hWnd, name, 256);
  if (owner == search->processId && IsWindowVisible(hWnd) && wcsstr(name, search->classPart)) {
    search->found = hWnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::wstring& exe, const std::wstring& args) {
  std::wstring cmd = L"\"" + TestDir() + exe + L"\" " + args;
  STARTUPINFOW si = {sizeof(si)};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi)) {
    CloseHandle(m_pi.hThread);
  } else {
    m_pi.hProcess = nullptr;
  }
}

ProgramProcess::~ProgramProcess() {
  if (!m_pi.hProcess) return;
  if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, 99);
  CloseHandle(m_pi.hProcess);
}

// A copy that never started has a null handle; the wait then fails and this is false.
bool ProgramProcess::Running() const { return WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT; }

long ProgramProcess::WaitExit(DWORD ms) const {
  if (WaitForSingleObject(m_pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(m_pi.hProcess, &code);
  return static_cast<long>(code);
}

bool WaitUntil(const std::function<bool()>& pred, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!pred()) {
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 it gives
    // 16. The predicate runs before the clock is looked at, so it is asked at least once.
    if (GetTickCount() - start > ms) return false;
    Sleep(50);
  }
  return true;
}

HWND WaitForWindowOfClass(const wchar_t* className) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindWindowW(className, nullptr)) != nullptr; });
  return found;
}

HWND WaitForProcessWindow(const ProgramProcess& process, const wchar_t* classPart) {
  WindowSearch search = {process.ProcessId(), classPart, nullptr};
  WaitUntil([&] {
    EnumWindows(&MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  return search.found;
}

std::wstring EngineLibraryPath(const wchar_t* guid) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + guid + L"NorrP2SP.dll";
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ServeProgramDocument(const wchar_t* guid) {
  const std::wstring path = norr_test::WinePathFromEnv("NORR_TEST_INI_DIR") + L"\\" + guid + L".ini";
  const std::wstring link = L"pdown://abc|" + norr_test::ServerUrl(L"/_gen/4096/setup.exe");
  const std::wstring doc = L"[GameConfig]\r\nGameName=Copy\r\nGameSize=4096\r\nGameDownloadLink=" +
                           link + L"\r\n[DownLoader]\r\nNewVersion=1.0\r\n";
  // Each wide character is cut to one byte, so the GUID and the server address must be ASCII.
  norr_test::WriteFileBytes(path, std::string(doc.begin(), doc.end()));
  return path;
}
