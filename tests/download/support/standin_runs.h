#pragma once
// What the completion tests share: where the stand-in programs are, the unpacker's gate and
// the association it leaves behind.
#include <windows.h>

#include <string>
#include <vector>

namespace norr_test {

// The folder of the running test program, where the stand-ins are built (with "\").
std::wstring TestProgramDirectory();

// One run of the screen stand-in (other programs' windows), ended when the object goes.
class CScreenStandIn {
 public:
  CScreenStandIn() = default;
  CScreenStandIn(const CScreenStandIn&) = delete;
  CScreenStandIn& operator=(const CScreenStandIn&) = delete;
  ~CScreenStandIn();
  // Runs the mode and waits until its window is up. `program` runs the same stand-in under
  // another file name (a copy).
  // A start that fails at once (Wine now and then refuses a new process or its first window
  // while another program ends) is tried again; Failure() says what went wrong last.
  bool Start(const std::wstring& mode, const std::wstring& program = std::wstring());
  const std::string& Failure() const { return m_failure; }

 private:
  bool StartOnce(const std::wstring& exe, const std::wstring& mode);
  void End();

  PROCESS_INFORMATION m_process = {};
  std::string m_failure;
};

// Forgets the ".norrgame" association, so opening such a file finds no program.
void ForgetTestFileType();

// Counts one window's paints and timer ticks, and notes its commands (the window is
// subclassed for it).
class CMessageCounter {
 public:
  explicit CMessageCounter(HWND hWnd);
  ~CMessageCounter();
  LONG Paints() const { return m_nPaints; }
  LONG Timers() const { return m_nTimers; }
  // WM_COMMAND ids in the order they arrived (user-interface thread only).
  const std::vector<WPARAM>& Commands() const { return m_commands; }
  bool HadCommand(WPARAM nId) const;

 private:
  static LRESULT CALLBACK CountingProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd;
  WNDPROC m_pfnOriginal;
  volatile LONG m_nPaints = 0;
  volatile LONG m_nTimers = 0;
  std::vector<WPARAM> m_commands;
};

// Holds the unpacker stand-in at its start (NORR_UNPACKER_GATE) until the watched window has
// been seen painting and ticking while the unpacker runs; then lets it go on.
class CUnpackerGate {
 public:
  explicit CUnpackerGate(const CMessageCounter& counter, HWND hWnd);
  ~CUnpackerGate();
  // True once a paint and a timer tick arrived while the unpacker was held.
  bool SawWindowAlive() const { return m_bSawAlive != 0; }
  bool UnpackerStarted() const { return WaitForSingleObject(m_hStarted, 0) == WAIT_OBJECT_0; }

 private:
  static DWORD WINAPI Watch(void* pThis);

  const CMessageCounter& m_counter;
  HWND m_hWnd;
  HANDLE m_hGate;     // owned
  HANDLE m_hStarted;  // owned
  HANDLE m_hThread;   // owned
  volatile LONG m_bSawAlive = 0;
};

// Polls for a file that another process writes; false after about a minute.
bool WaitForFile(const std::wstring& path);

}  // namespace norr_test
