// The full-screen test on the real desktop, against windows of other programs: a topmost
// window over the whole screen, a maximised window above a taskbar, the shell's programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "download/full_screen.h"
#include "framework/win_handles.h"
#include "support/standin_runs.h"

namespace {

using norr_test::TestProgramDirectory;

void DispatchPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// One run of the screen stand-in, ended when the object goes.
class CScreenStandIn {
 public:
  // `program` lets the same stand-in run under another file name (a copy).
  bool Start(const std::wstring& mode, const std::wstring& program = std::wstring()) {
    const std::wstring exe = program.empty() ? TestProgramDirectory() + L"screen_standin.exe" : program;
    const std::wstring event =
        L"norr-screen-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" + mode;
    CScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
    std::wstring commandLine = L"\"" + exe + L"\" " + mode + L" " + event;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &m_process))
      return false;
    const HANDLE waits[] = {ready.Get(), m_process.hProcess};
    return WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
  }
  ~CScreenStandIn() {
    if (m_process.hProcess == nullptr) return;
    PostThreadMessageW(m_process.dwThreadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(m_process.hProcess, 10000) != WAIT_OBJECT_0)
      TerminateProcess(m_process.hProcess, 1);
    CloseHandle(m_process.hProcess);
    CloseHandle(m_process.hThread);
  }

 private:
  PROCESS_INFORMATION m_process = {};
};

// A copy of the stand-in under a shell program's file name.
std::wstring CopyStandInAs(const wchar_t* pszName) {
  const std::wstring dir = TestProgramDirectory() + L"shell-names\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring copy = dir + pszName;
  CopyFileW((TestProgramDirectory() + L"screen_standin.exe").c_str(), copy.c_str(), FALSE);
  return copy;
}

TEST(FullScreenDesktop, AnotherProgramsTopmostWindowOverTheWholeScreen) {
  CScreenStandIn game;
  ASSERT_TRUE(game.Start(L"fullscreen"));
  EXPECT_TRUE(IsFullScreenForeground());
}

TEST(FullScreenDesktop, MaximisedWindowAboveATaskbarIsNotFullScreen) {
  CScreenStandIn taskbar, editor;
  ASSERT_TRUE(taskbar.Start(L"taskbar"));
  ASSERT_TRUE(editor.Start(L"maximized"));
  EXPECT_FALSE(IsFullScreenForeground());
}

TEST(FullScreenDesktop, ShellProgramsNeverCount) {
  for (const wchar_t* pszName : {L"explorer.exe", L"TASKMGR.EXE"}) {
    CScreenStandIn shell;
    ASSERT_TRUE(shell.Start(L"fullscreen", CopyStandInAs(pszName))) << pszName;
    EXPECT_FALSE(IsFullScreenForeground()) << pszName;
  }
}

TEST(FullScreenDesktop, OwnOrdinaryWindowIsNotFullScreen) {
  HWND hWnd = CreateWindowExW(0, L"STATIC", L"ordinary", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                              300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, hWnd);
  SetForegroundWindow(hWnd);
  DispatchPending();
  ASSERT_EQ(hWnd, GetForegroundWindow());
  EXPECT_FALSE(IsFullScreenForeground());
  DestroyWindow(hWnd);
}

TEST(FullScreenDesktop, WithoutForegroundWindowATopmostWholeScreenWindowCounts) {
  {
    CScreenStandIn cover;
    ASSERT_TRUE(cover.Start(L"cover"));
    // The foreground goes with the window that held it last (the cover cannot take it).
    HWND hWnd = CreateWindowExW(0, L"STATIC", L"passing", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(hWnd);
    DispatchPending();
    DestroyWindow(hWnd);
    DispatchPending();
    ASSERT_EQ(nullptr, GetForegroundWindow());
    EXPECT_TRUE(IsFullScreenForeground());
  }
  ASSERT_EQ(nullptr, GetForegroundWindow());
  EXPECT_FALSE(IsFullScreenForeground());
}

}  // namespace
