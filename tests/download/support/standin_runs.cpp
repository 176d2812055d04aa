#include "standin_runs.h"

#include "framework/win_handles.h"

namespace norr_test {

std::wstring TestProgramDirectory() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  // The + 1 keeps the backslash: in "C:\t\a.exe" the last one is at 4, so five characters,
  // "C:\t\", remain.
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

bool CScreenStandIn::Start(const std::wstring& mode, const std::wstring& program) {
  const std::wstring exe =
      program.empty() ? TestProgramDirectory() + L"screen_standin.exe" : program;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (StartOnce(exe, mode)) return true;
    // A timed-out attempt leaves its process running, so it is ended here before the next attempt
    // overwrites m_process.
    End();
    Sleep(200);
  }
  return false;
}

bool CScreenStandIn::StartOnce(const std::wstring& exe, const std::wstring& mode) {
  const std::wstring event =
      L"norr-screen-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" + mode;
  CScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
  std::wstring commandLine = L"\"" + exe + L"\" " + mode + L" " + event;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &si, &m_process)) {
    m_failure = "CreateProcess failed with error " + std::to_string(GetLastError());
    return false;
  }
  // Waiting for the process too reports an early exit at once, not after 30 s. If both are
  // signalled the lower index wins, so readiness counts first.
  const HANDLE waits[] = {ready.Get(), m_process.hProcess};
  switch (WaitForMultipleObjects(2, waits, FALSE, 30000)) {
    case WAIT_OBJECT_0:
      m_failure.clear();
      return true;
    case WAIT_OBJECT_0 + 1: {
      DWORD code = 0;
      GetExitCodeProcess(m_process.hProcess, &code);
      m_failure = "the stand-in ended with code " + std::to_string(code) + " before its window";
      return false;
    }
    default:
      m_failure = "no window of the stand-in within 30 s";
      return false;
  }
}

CScreenStandIn::~CScreenStandIn() { End(); }

void CScreenStandIn::End() {
  if (m_process.hProcess == nullptr) return;
  PostThreadMessageW(m_process.dwThreadId, WM_QUIT, 0, 0);
  if (WaitForSingleObject(m_process.hProcess, 10000) != WAIT_OBJECT_0)
    TerminateProcess(m_process.hProcess, 1);
  CloseHandle(m_process.hProcess);
  CloseHandle(m_process.hThread);
  // Clearing the handles makes a repeated End() return at once, as when the destructor follows a
  // failed Start().
  m_process = {};
}

void ForgetTestFileType() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".norrgame");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"NorrTestGame.File");
}

namespace {
CMessageCounter* g_pCounter = nullptr;  // not owned; one counted window at a time
}  // namespace

CMessageCounter::CMessageCounter(HWND hWnd) : m_hWnd(hWnd) {
  // Set before the procedure is installed, because CountingProc uses the pointer without a null
  // check.
  g_pCounter = this;
  m_pfnOriginal = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
}

CMessageCounter::~CMessageCounter() {
  if (IsWindow(m_hWnd))
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnOriginal));
  g_pCounter = nullptr;
}

bool CMessageCounter::HadCommand(WPARAM nId) const {
  for (WPARAM nCommand : m_commands)
    if (nCommand == nId) return true;
  return false;
}

LRESULT CALLBACK CMessageCounter::CountingProc(HWND hWnd, UINT uMsg, WPARAM wParam,
                                               LPARAM lParam) {
  CMessageCounter* pCounter = g_pCounter;
  if (uMsg == WM_PAINT) InterlockedIncrement(&pCounter->m_nPaints);
  if (uMsg == WM_TIMER) InterlockedIncrement(&pCounter->m_nTimers);
  // Unlike the interlocked counts, which the gate's thread reads, this vector has no guard and
  // belongs to the window's thread.
  if (uMsg == WM_COMMAND) pCounter->m_commands.push_back(wParam);
  return CallWindowProcW(pCounter->m_pfnOriginal, hWnd, uMsg, wParam, lParam);
}

CUnpackerGate::CUnpackerGate(const CMessageCounter& counter, HWND hWnd)
    : m_counter(counter), m_hWnd(hWnd) {
  const std::wstring name = L"norr-unpacker-gate-" + std::to_wstring(GetCurrentProcessId());
  m_hGate = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  m_hStarted = CreateEventW(nullptr, TRUE, FALSE, (name + L"-started").c_str());
  // A child process copies the environment when it is created, so the gate must exist before the
  // unpacker is started.
  SetEnvironmentVariableW(L"NORR_UNPACKER_GATE", name.c_str());
  m_hThread = CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
}

CUnpackerGate::~CUnpackerGate() {
  // Opening the gate frees the unpacker and also ends Watch in either of its waits, so the join
  // below cannot hang on them.
  SetEvent(m_hGate);
  WaitForSingleObject(m_hThread, INFINITE);
  SetEnvironmentVariableW(L"NORR_UNPACKER_GATE", nullptr);
  CloseHandle(m_hThread);
  CloseHandle(m_hStarted);
  CloseHandle(m_hGate);
}

DWORD WINAPI CUnpackerGate::Watch(void* pThis) {
  CUnpackerGate* pGate = static_cast<CUnpackerGate*>(pThis);
  const HANDLE waits[] = {pGate->m_hStarted, pGate->m_hGate};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
  const LONG nPaints = pGate->m_counter.Paints();
  const LONG nTimers = pGate->m_counter.Timers();
  // The window's thread is inside the wait now; ask it to paint and see whether it does.
  for (int i = 0; i < 400; ++i) {
    // Both counts must rise above their values at the unpacker's start. After 400 rounds of 50 ms,
    // about 20 s, the gate opens anyway and m_bSawAlive stays 0.
    if (pGate->m_counter.Paints() > nPaints && pGate->m_counter.Timers() > nTimers) {
      pGate->m_bSawAlive = 1;
      break;
    }
    InvalidateRect(pGate->m_hWnd, nullptr, FALSE);
    if (WaitForSingleObject(pGate->m_hGate, 50) == WAIT_OBJECT_0) return 0;
  }
  SetEvent(pGate->m_hGate);
  return 0;
}

bool WaitForFile(const std::wstring& path) {
  for (int i = 0; i < 600; ++i) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(100);
  }
  return false;
}

}  // namespace norr_test
