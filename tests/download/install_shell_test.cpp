// The Install command's platform steps under Wine: the wait for the unpacker keeps a window
// painting and ticking, a quit ends it, and the unpacker path really makes the shell open a
// file it could not open before.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "config/http_download.h"
#include "download/file_checks.h"
#include "download/install_flow.h"
#include "download/message_wait.h"
#include "download/shell_install_actions.h"
#include "framework/win_handles.h"
#include "standin_files.h"
#include "support/standin_runs.h"
#include "test_server_client.h"

namespace {

using norr_test::CMessageCounter;
using norr_test::CUnpackerGate;
using norr_test::TestProgramDirectory;

class CTickingWindow {
 public:
  CTickingWindow() {
    m_hWnd = CreateWindowExW(0, L"STATIC", L"ticking", WS_POPUP | WS_VISIBLE, 10, 10, 120, 80,
                             nullptr, nullptr, nullptr, nullptr);
    SetTimer(m_hWnd, 1, 30, nullptr);
  }
  ~CTickingWindow() { DestroyWindow(m_hWnd); }
  HWND Get() const { return m_hWnd; }

 private:
  HWND m_hWnd;
};

HANDLE StartUnpackerStandIn() {
  std::wstring commandLine = L"\"" + TestProgramDirectory() + L"unpacker_standin.exe\"";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

TEST(MessageWait, WindowKeepsPaintingAndTickingWhileTheProcessRuns) {
  CTickingWindow window;
  CMessageCounter counter(window.Get());
  CUnpackerGate gate(counter, window.Get());
  CScopedHandle process(StartUnpackerStandIn());
  ASSERT_TRUE(process.IsValid());
  EXPECT_EQ(kWaitEnded, WaitForProcessWithMessages(process.Get()));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), 0));
  EXPECT_TRUE(gate.SawWindowAlive());
}

TEST(MessageWait, QuitEndsTheWaitAndIsLeftForTheOwningLoop) {
  CTickingWindow window;
  CMessageCounter counter(window.Get());
  auto gate = std::make_unique<CUnpackerGate>(counter, window.Get());
  CScopedHandle process(StartUnpackerStandIn());
  ASSERT_TRUE(process.IsValid());
  PostQuitMessage(5);
  EXPECT_EQ(kWaitQuit, WaitForProcessWithMessages(process.Get()));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process.Get(), 0));  // still held at the gate
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(5u, msg.wParam);
  gate.reset();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), 30000));
}

TEST(MessageWait, PauseLetsTimersRun) {
  CTickingWindow window;
  CMessageCounter counter(window.Get());
  EXPECT_EQ(kWaitEnded, PauseWithMessages(300));
  EXPECT_GT(counter.Timers(), 0);
}

TEST(InstallShell, UnpackerDownloadKeepsOnlyAWholeFileAndTheWindowTicksMeanwhile) {
  norr_test::ResetServer();
  const std::wstring dir = norr_test::MakeScratchDir(L"unpacker_download");
  const std::wstring path = dir + kUnpackerFileName;
  const struct {
    const wchar_t* query;
    bool bWhole;
  } cases[] = {
      {L"?cut=20000", false},         // the connection drops part-way
      {L"?status=404", false},        // no such file
      {L"?length=999999", false},     // more announced than sent
      {L"?rate=400000", true},        // slow but whole: about a second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.query);
    CTickingWindow window;
    CMessageCounter counter(window.Get());
    CShellInstallActions actions;
    const bool bDone = actions.Download(norr_test::ServerUrl(L"/_gen/400000/u.exe") + c.query, path);
    EXPECT_EQ(c.bWhole, bDone);
    EXPECT_EQ(c.bWhole, norr_test::FileExists(path)) << "a failed fetch leaves nothing to run";
    EXPECT_FALSE(norr_test::FileExists(path + L".part"));
    if (c.bWhole) {
      EXPECT_EQ(400000u, norr_test::ReadFileBytes(path).size());
      EXPECT_GT(counter.Timers(), 5) << "the window ticked while the file came";
    }
    DeleteFileW(path.c_str());
  }
}

// A game file of a type nothing opens, in a scratch folder of its own; the type is forgotten
// before and after, so the stand-in unpacker's registration never leaks into another test.
class UnknownGameFile : public testing::Test {
 protected:
  void SetUp() override { norr_test::ResetServer(); norr_test::ForgetTestFileType(); }
  void TearDown() override { norr_test::ForgetTestFileType(); }
  // The folder's path; its "game.norrgame" is written.
  std::wstring MakeGame(const wchar_t* pszFolder) {
    const std::wstring dir = norr_test::MakeScratchDir(pszFolder);
    target = dir + L"game.norrgame";
    EXPECT_TRUE(norr_test::WriteFileBytes(target, "not really a game"));
    return dir;
  }
  std::wstring target;
};

TEST_F(UnknownGameFile, IsOpenedAfterTheUnpackerRan) {
  const std::wstring dir = MakeGame(L"install_shell");
  const std::wstring link = norr_test::ServerUrl(L"/unpacker_standin.exe");

  // An unsigned tool starts by its configured digest.
  const std::string sha256 =
      norr::FileSha256Hex((TestProgramDirectory() + L"unpacker_standin.exe").c_str());
  ASSERT_EQ(64u, sha256.size());
  CShellInstallActions actions;
  EXPECT_EQ(kShellNoAssociation, actions.Open(target));
  EXPECT_EQ(kInstallReopened,
            RunInstall(InstallRequest{target, dir, L"{GUID}", link, sha256}, actions));
  EXPECT_TRUE(norr_test::WaitForFile(target + L".opened"));
  EXPECT_FALSE(norr_test::FileExists(dir + kUnpackerFileName));
  EXPECT_EQ(1, norr_test::RequestCount(L"/unpacker_standin.exe"));
}

// The unpacker runs elevated: one changed after signing, one that is neither signed by a
// trusted publisher nor carries its configured digest, and one whose digest differs are never
// started, and none is left in the folder to be taken for ours next time.
TEST_F(UnknownGameFile, TheUnpackerStartsOnlyWhenVerified) {
  const struct {
    const wchar_t* path;
    std::string sha256;
    TrustRefusal refusal;
  } cases[] = {
      {L"/unpacker_standin.tampered.exe", "", TrustRefusal::kBrokenSignature},
      {L"/unpacker_standin.exe", "", TrustRefusal::kUnverified},
      {L"/unpacker_standin.exe", std::string(64, '0'), TrustRefusal::kDigestMismatch},
  };
  for (const auto& c : cases) {
    const std::wstring dir = MakeGame(L"install_shell_refused");
    TrustRefusal refusal = TrustRefusal::kNone;
    {
      CShellInstallActions actions;
      EXPECT_EQ(kInstallRefused,
                RunInstall(InstallRequest{target, dir, L"{GUID}", norr_test::ServerUrl(c.path),
                                          c.sha256},
                           actions, &refusal));
    }
    EXPECT_EQ(c.refusal, refusal);
    EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(kUnpackerFileName));
    EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(L"norr_test_opener.exe"));
    EXPECT_FALSE(norr_test::FileExists(target + L".opened")) << "the unpacker did not run";
    EXPECT_FALSE(norr_test::FileExists(dir + kUnpackerFileName)) << "a refused tool is removed";
  }
}

}  // namespace
