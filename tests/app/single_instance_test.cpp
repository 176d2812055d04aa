// One running copy per build, with real processes: stamped copies of the program (built to ask
// the loopback configuration service) are started under Wine and observed from outside. A copy
// finds the running one only by its download window, whose class is the GUID.
#include <windows.h>

#include <string>

#include "framework/command_ids.h"
#include "program_copies_test.h"

namespace {

const wchar_t kGuidA[] = L"{11111111-2222-3333-4444-555555555555}";
const wchar_t kGuidB[] = L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const wchar_t kGuidHeld[] = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

using SingleInstanceTest = ProgramCopiesTest;

TEST_F(SingleInstanceTest, SecondCopyWakesTheFirstsDownloadWindowAndExitsWithZero) {
  ServeReadyDocument(kGuidA);
  ProgramProcess first(L"copy_a.exe");
  ASSERT_TRUE(first.Started());
  HWND window = WaitForWindowOfClass(kGuidA);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; }));

  // Arguments are not interpreted.
  ProgramProcess second(L"copy_a.exe", L"--whatever /S 42");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitExit(), 0);
  // Command 2025 restored the first copy's window.
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(window) == FALSE; }));
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(FindWindowW(kGuidA, nullptr), window);  // the second copy made no window
  // The first copy's engine stays: the second one, not the running copy, never touched it.
  EXPECT_TRUE(FileExists(EngineLibraryPath(kGuidA)));

  PostMessageW(window, WM_COMMAND, kCmdQuit, 0);
  EXPECT_EQ(first.WaitExit(), 0);
  // Teardown unloads the engine and deletes its file.
  EXPECT_FALSE(FileExists(EngineLibraryPath(kGuidA)));
}

TEST_F(SingleInstanceTest, DifferentBuildsRunSideBySide) {
  ServeReadyDocument(kGuidA);
  ServeReadyDocument(kGuidB);
  ProgramProcess a(L"copy_a.exe");
  ProgramProcess b(L"copy_b.exe");
  HWND windowA = WaitForWindowOfClass(kGuidA);
  HWND windowB = WaitForWindowOfClass(kGuidB);
  ASSERT_NE(windowA, nullptr);
  ASSERT_NE(windowB, nullptr);
  EXPECT_TRUE(a.Running());
  EXPECT_TRUE(b.Running());
  PostMessageW(windowA, WM_COMMAND, kCmdQuit, 0);
  PostMessageW(windowB, WM_COMMAND, kCmdQuit, 0);
  EXPECT_EQ(a.WaitExit(), 0);
  EXPECT_EQ(b.WaitExit(), 0);
}

TEST_F(SingleInstanceTest, ASecondCopyLeavesAFirstOnItsPanelOrPromptUndisturbed) {
  // No document for this build: the first copy ends on its failure prompt. While it requests,
  // the service holds the answer back, which keeps it on the panel.
  norr_test::ServerGet(L"/_ctl/defaults?hold=panel");
  ProgramProcess first(L"copy_a.exe");
  ASSERT_TRUE(first.Started());
  const HWND panel = WaitForProcessWindow(first, L"CMainDlg");
  ASSERT_NE(panel, nullptr);
  ProgramProcess onPanel(L"copy_a.exe");
  EXPECT_EQ(onPanel.WaitExit(), 0);
  EXPECT_TRUE(IsWindowVisible(panel));
  norr_test::ServerGet(L"/_ctl/release?name=panel");

  const HWND prompt = WaitForProcessWindow(first, L"CInitialFailedDlg");
  ASSERT_NE(prompt, nullptr);
  ProgramProcess onPrompt(L"copy_a.exe");
  EXPECT_EQ(onPrompt.WaitExit(), 0);
  EXPECT_TRUE(IsWindowVisible(prompt));
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(FindWindowW(kGuidA, nullptr), nullptr);

  // Closing the failure prompt ends the program.
  PostMessageW(prompt, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.WaitExit(), 0);
}

TEST_F(SingleInstanceTest, CopyWhoseFirstInstanceShowsNoWindowYetExitsQuietly) {
  // The running copy may still be initialising (no window under its GUID): the mutex alone
  // decides, and the new copy ends silently.
  HANDLE held = CreateMutexW(nullptr, FALSE, kGuidHeld);
  ASSERT_NE(held, nullptr);
  ProgramProcess copy(L"copy_held.exe");
  EXPECT_EQ(copy.WaitExit(), 0);
  EXPECT_EQ(FindWindowW(kGuidHeld, nullptr), nullptr);
  CloseHandle(held);
}

}  // namespace
