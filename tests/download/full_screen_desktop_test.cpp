// The full-screen test on the real desktop, against windows of other programs: a topmost
// window over the whole screen, a maximised window above a taskbar, the shell's programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "download/full_screen.h"
#include "framework/win_handles.h"
#include "support/standin_runs.h"

namespace {

using norr_test::CScreenStandIn;
using norr_test::TestProgramDirectory;

void DispatchPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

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
  ASSERT_TRUE(game.Start(L"fullscreen")) << game.Failure();
  EXPECT_TRUE(IsFullScreenForeground());
}

TEST(FullScreenDesktop, MaximisedWindowAboveATaskbarIsNotFullScreen) {
  CScreenStandIn taskbar, editor;
  ASSERT_TRUE(taskbar.Start(L"taskbar")) << taskbar.Failure();
  ASSERT_TRUE(editor.Start(L"maximized")) << editor.Failure();
  EXPECT_FALSE(IsFullScreenForeground());
}

TEST(FullScreenDesktop, ShellProgramsNeverCount) {
  for (const wchar_t* pszName : {L"explorer.exe", L"TASKMGR.EXE"}) {
    CScreenStandIn shell;
    ASSERT_TRUE(shell.Start(L"fullscreen", CopyStandInAs(pszName))) << pszName << ": " << shell.Failure();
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
    ASSERT_TRUE(cover.Start(L"cover")) << cover.Failure();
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
