// How the program ends, with real processes: closing the start panel while its request still
// runs, and a copy without a build identity.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "gui_driver.h"
#include "private_desktop.h"
#include "program_process.h"
#include "test_server_client.h"

namespace {

const wchar_t kGuid[] = L"{22222222-3333-4444-5555-666666666666}";

class ProgramExitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    norr_test::ResetServer();
    const std::wstring desktop = norr_test::MakeScratchDir(L"copies-desktop");
    m_desktop.reset(new CPrivateDesktop(desktop.substr(0, desktop.size() - 1)));
  }
  void TearDown() override { norr_test::ResetServer(); }
  std::unique_ptr<CPrivateDesktop> m_desktop;  // the copies' shortcuts stay in the run
};

TEST_F(ProgramExitTest, ClosingThePanelDuringASlowRequestEndsTheProgramAtOnceWithZero) {
  const std::wstring ini = ServeProgramDocument(kGuid);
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
  EXPECT_EQ(0, copy.WaitExit(15000));
  EXPECT_FALSE(FileExists(EngineLibraryPath(kGuid)));
  DeleteFileW(ini.c_str());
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
