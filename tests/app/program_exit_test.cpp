// How the program ends, with real processes: closing the start panel while its request still
// runs, and a copy without a build identity.
#include <windows.h>

#include "gui_driver.h"
#include "program_copies_test.h"

namespace {

const wchar_t kGuid[] = L"{22222222-3333-4444-5555-666666666666}";

using ProgramExitTest = ProgramCopiesTest;

TEST_F(ProgramExitTest, ClosingThePanelDuringASlowRequestEndsTheProgramAtOnceWithZero) {
  ServeReadyDocument(kGuid);
  // The service answers after a minute; the user closes the panel before.
  norr_test::ServerGet(L"/_ctl/defaults?delay_ms=60000");
  ProgramProcess copy(L"copy_slow.exe");
  ASSERT_TRUE(copy.Started());
  const HWND panel = WaitForProcessWindow(copy, L"CMainDlg");
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(1, norr_test::WaitForRequests(L"/Interface/getToolsDataApi/guid/" + std::wstring(kGuid), 1));
  SetForegroundWindow(panel);
  ClickClientPoint(panel, 369 + 9, 16 + 10);  // the panel's close button
  // Well before the answer could come.
  EXPECT_EQ(0, copy.WaitExit(40000));
  EXPECT_FALSE(FileExists(EngineLibraryPath(kGuid)));
}

TEST_F(ProgramExitTest, ACopyWithoutIdentityShowsTheFailurePromptAndEndsWithZero) {
  ProgramProcess copy(L"copy_unstamped.exe");
  ASSERT_TRUE(copy.Started());
  const HWND prompt = WaitForProcessWindow(copy, L"CInitialFailedDlg");
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(0, norr_test::RequestCount(L"")) << "nothing is requested without an identity";
  PostMessageW(prompt, WM_CLOSE, 0, 0);
  EXPECT_EQ(0, copy.WaitExit());
}

}  // namespace
