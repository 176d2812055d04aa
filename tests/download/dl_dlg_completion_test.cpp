// The end of a download on the real window under Wine, with our engine and the loopback
// server: the file check with a "GameMd5" in capitals, the install prompt and the installer it
// starts, a wrong file, a deleted installer and a failed download, each prompt answered from
// inside its own loop and saved as a screenshot.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dialogs/prompt_texts.h"
#include "dialogs/prompt_window.h"
#include "dl_dlg_fixture.h"
#include "download/download_decisions.h"
#include "engine/download_manager.h"
#include "framework/command_ids.h"
#include "support/prompt_answerer.h"
#include "support/standin_runs.h"
#include "gui_driver.h"
#include "screenshot.h"
#include "standin_files.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;
using dl_test::PumpPostedSoFar;  // before the gui driver's own
using dl_test::PumpUntil;
using norr_test::CMessageCounter;
using norr_test::CPromptAnswerer;

const DWORD kDownloadTimeoutMs = 60000;
const wchar_t kInstaller[] = L"installer_standin.exe";

// Windows of the shell showing the folder (the open-directory answer), closed again.
bool CloseFolderWindowsShowing(const std::wstring& folderName) {
  bool bFound = false;
  for (HWND hWnd = GetTopWindow(nullptr); hWnd != nullptr; hWnd = GetWindow(hWnd, GW_HWNDNEXT)) {
    wchar_t title[MAX_PATH] = {};
    GetWindowTextW(hWnd, title, MAX_PATH);
    DWORD nProcess = 0;
    GetWindowThreadProcessId(hWnd, &nProcess);
    if (nProcess == GetCurrentProcessId() || !IsWindowVisible(hWnd)) continue;
    if (std::wstring(title).find(folderName) == std::wstring::npos) continue;
    bFound = true;
    PostMessageW(hWnd, WM_CLOSE, 0, 0);
  }
  return bFound;
}

WindowConfig InstallerConfig() {
  WindowConfig wc;
  wc.installerPath = std::wstring(L"/") + kInstaller;
  wc.nSize = FileSize(norr_test::TestProgramDirectory() + kInstaller);
  wc.bUpperCaseMd5 = true;
  return wc;
}

class DLDlgCompletionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadConfig(InstallerConfig())); }

  void SetUp() override {
    norr_test::ServerGet(L"/_ctl/reset");
    SetServerDefaults(L"");
    g_pollCounters = PollCounters();
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_folder = L"completion-" + std::wstring(name.begin(), name.end());
    m_dir = MakeSaveDir(m_folder);
    m_target = m_dir + kInstaller;
    WriteStateFile(StateWithDir(m_dir));
    ASSERT_TRUE(OpenWindow(&m_dlg, 100));
    m_pCounter.reset(new CMessageCounter(m_dlg));
    m_pGuard.reset(new norr_test::CUnexpectedPromptGuard(m_dlg));
  }

  void TearDown() override {
    m_pGuard.reset();
    m_pCounter.reset();
    if (m_dlg.IsWindow()) {
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
    SetServerDefaults(L"");
  }

  // Starts the download and answers the prompt it ends with.
  CPromptAnswerer* StartAndAnswer(const std::wstring& shot, UINT nCommand) {
    m_pAnswerer.reset(new CPromptAnswerer(m_dlg, shot, nCommand));
    Command(m_dlg, kIdStart);
    return m_pAnswerer.get();
  }

  bool WaitUntilAnswered() {
    return PumpUntil([&] { return m_pAnswerer->Answered(); }, kDownloadTimeoutMs) &&
           PumpUntil([&] { return FindOwnedPopup() == nullptr; });
  }

  HWND FindOwnedPopup() { return norr_test::FindOwnedPopup(m_dlg); }

  CDLDlg m_dlg;
  std::unique_ptr<CMessageCounter> m_pCounter;
  std::unique_ptr<CPromptAnswerer> m_pAnswerer;
  std::unique_ptr<norr_test::CUnexpectedPromptGuard> m_pGuard;
  std::wstring m_folder;
  std::wstring m_dir;
  std::wstring m_target;
};

TEST_F(DLDlgCompletionTest, RightFileAsksToInstallAndTheInstallerRuns) {
  StartAndAnswer(L"install_prompt", 102);  // 立即安装
  ASSERT_TRUE(WaitUntilAnswered());
  EXPECT_EQ(L"DownloadFinished", m_pAnswerer->Seen().title);
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked) << "a click on 立即安装";
  EXPECT_TRUE(m_pAnswerer->Seen().bOwnerDisabled);
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg));

  // The answer is posted: the installer starts once the prompt has gone.
  ASSERT_TRUE(PumpUntil([&] { return norr_test::FileExists(m_target + L".ran"); }));
  EXPECT_TRUE(m_pCounter->HadCommand(kIdInstall));
  const std::string ran = norr_test::ReadFileBytes(m_target + L".ran");
  const std::wstring commandLine(reinterpret_cast<const wchar_t*>(ran.data()), ran.size() / 2);
  EXPECT_NE(std::wstring::npos, commandLine.find(kInstaller)) << "no parameters, only itself";
  EXPECT_TRUE(IsWindowEnabled(m_dlg));

  // Install while a prompt holds the window disabled: it stays disabled for that prompt.
  DeleteFileW((m_target + L".ran").c_str());
  EnableWindow(m_dlg, FALSE);
  Command(m_dlg, kIdInstall);
  EXPECT_TRUE(PumpUntil([&] { return norr_test::FileExists(m_target + L".ran"); }));
  EXPECT_FALSE(IsWindowEnabled(m_dlg)) << "the prompt's disabling is kept";
  EnableWindow(m_dlg, TRUE);

  EXPECT_TRUE(PumpUntil(&SuccessReported));
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(m_dlg.m_nGameTaskId, &record);
  EXPECT_EQ(kTaskStateFinished, GetTaskState(record));
  EXPECT_EQ(100, m_dlg.m_progress.GetPos());
}

TEST_F(DLDlgCompletionTest, WrongFileShowsTheCheckPromptWithItsButtonsAndNoSuccess) {
  // Same size, other bytes than "GameMd5" says.
  norr_test::ServerGet(L"/_ctl/mutate?path=" + InstallerPath());
  StartAndAnswer(L"file_check_prompt", 102);  // 继续: the folder with the file selected
  ASSERT_TRUE(WaitUntilAnswered());
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  EXPECT_EQ(kFileCheckFailedMessage, m_pAnswerer->Seen().text);
  EXPECT_TRUE(m_pCounter->HadCommand(kIdOpenDir));
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg)) << "the Install button stays";
  EXPECT_TRUE(norr_test::FileExists(m_target)) << "nothing is deleted";
  EXPECT_TRUE(PumpUntil([&] { return CloseFolderWindowsShowing(m_folder); }))
      << "a window of the shell shows the save directory";
  const uint64_t nSize = FileSize(m_target);
  EXPECT_EQ(FormatSizePair(nSize, nSize), m_dlg.m_progress.GetText()) << "what is on disk";

  // The Install button it leaves never starts the file that failed: it offers a new download.
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  m_pAnswerer.reset(new CPromptAnswerer(m_dlg, L"", 100));
  Command(m_dlg, kIdInstall);
  ASSERT_TRUE(m_pAnswerer->Answered()) << "Install asks first";
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  EXPECT_EQ(kFileDamagedMessage, m_pAnswerer->Seen().text);
  ASSERT_TRUE(PumpPostedSoFar());
  EXPECT_FALSE(norr_test::FileExists(m_target + L".ran")) << "the file that failed was started";
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg));

  // A task created anew knows no bytes (as after a restart): the sizes still come from disk.
  m_dlg.RecreateGameTask();
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  m_pAnswerer.reset(new CPromptAnswerer(m_dlg, L"file_check_prompt_sizes", 101));
  m_dlg.CompleteDownload(m_target);
  ASSERT_TRUE(PumpUntil([&] { return m_pAnswerer->Answered(); }, 60000));
  EXPECT_EQ(FormatSizePair(nSize, nSize), m_dlg.m_progress.GetText());
  EXPECT_EQ(100, m_dlg.m_progress.GetPos());

  // The link of the same prompt opens the feedback address.
  m_pAnswerer.reset(new CPromptAnswerer(m_dlg, L"", 103));
  m_dlg.CompleteDownload(m_target);
  ASSERT_TRUE(PumpUntil([&] { return m_pAnswerer->Answered(); }, 60000));
  EXPECT_TRUE(m_pCounter->HadCommand(kIdFeedback));
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg));

  ASSERT_TRUE(FlushStatistics());
  EXPECT_FALSE(SuccessReported()) << "a failed check is no success";
}

TEST_F(DLDlgCompletionTest, InstallOnADeletedInstallerDownloadsItAgain) {
  StartAndAnswer(L"", 100);  // the install prompt, closed
  ASSERT_TRUE(WaitUntilAnswered());
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  EXPECT_FALSE(DeleteFileW(m_target.c_str())) << "the checked installer is held until it starts";
  m_dlg.m_pInstallerHold.reset();  // as once the installer was started
  ASSERT_TRUE(DeleteFileW(m_target.c_str()));
  const int nFirstTask = m_dlg.m_nGameTaskId;

  m_pAnswerer.reset(new CPromptAnswerer(m_dlg, L"damaged_file_prompt", 102));  // 重新下载
  Command(m_dlg, kIdInstall);
  ASSERT_TRUE(m_pAnswerer->Answered());
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked)
      << Utf8(m_pAnswerer->Seen().coveredBy);
  EXPECT_GT(m_dlg.m_nGameTaskId, nFirstTask);
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));

  m_pAnswerer.reset(new CPromptAnswerer(m_dlg, L"", 100));
  ASSERT_TRUE(WaitUntilAnswered()) << "the new download ends with the install prompt";
  EXPECT_EQ(FileMd5(m_target), ServedMd5());
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg));
}

// The window's timers go on inside a prompt's own loop: the download ends while the quit
// prompt waits, and the install prompt opens over it, each answered with a click.
TEST_F(DLDlgCompletionTest, ThePollGoesOnInsideAPromptsLoopAndItsEndOpensTheInstallPrompt) {
  m_pGuard.reset();  // the quit prompt waits unanswered on purpose
  SetServerDefaults(L"rate=40000");
  Command(m_dlg, kIdStart);
  ASSERT_EQ(kActionPause, VisibleActionButton(m_dlg));
  // Once the install prompt is up over the waiting quit prompt, each is closed with a click on
  // its close button, the one in view first, as a user would.
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  bool bQuitUp = false, bInstallUp = false, bInstallClicked = false, bQuitClicked = false;
  int nLooks = 0, nSettled = 0;
  UINT_PTR nWatchRun = 0;
  std::function<void()> watch = [&] {
    const HWND hTop = FindOwnedPopup();
    if (hTop == nullptr && (bInstallClicked || bQuitClicked)) return;  // both gone
    if (++nLooks > 1200 && hTop) {  // two minutes: never held in the loop until the time-out
      ADD_FAILURE() << "the prompts were not answered";
      PostMessageW(hTop, WM_COMMAND, 100, 0);
    }
    HWND hInstall = FindWindowW(nullptr, L"DownloadFinished");
    if (hInstall && (GetWindow(hInstall, GW_OWNER) != m_dlg || !IsWindowVisible(hInstall)))
      hInstall = nullptr;
    if (hTop && !bInstallUp && !hInstall) bQuitUp = true;
    if (hInstall && !bInstallUp) {
      bInstallUp = true;
      SaveWindowScreenshot(m_dlg, ScreenshotPath(L"install_prompt_over_quit_prompt.png"));
    }
    const HWND hPrompt = hInstall ? hInstall : (bInstallUp ? hTop : nullptr);
    if (hPrompt && !GetUpdateRect(hPrompt, nullptr, FALSE) && ++nSettled % 5 == 4) {
      POINT pt = {369 + 9, 16 + 10};  // the close button of the prompt family
      ClientToScreen(hPrompt, &pt);
      const HWND hAt = hPrompt ? GetAncestor(WindowFromPoint(pt), GA_ROOT) : nullptr;
      if (hAt && GetWindow(hAt, GW_OWNER) == m_dlg) {
        (hAt == hInstall ? bInstallClicked : bQuitClicked) = true;
        POINT client = pt;
        ScreenToClient(hAt, &client);
        ClickClientPoint(hAt, client.x, client.y);
      }
    }
    nWatchRun = ::RunSoon(watch, 100);
  };
  nWatchRun = ::RunSoon(watch, 100);
  // The watch refers to this body's locals: no look of it may come after the body's end.
  struct StopWatching {
    const UINT_PTR& nRun;
    ~StopWatching() { ::CancelRun(nRun); }
  } stopWatching{nWatchRun};
  Command(m_dlg, kIdClose);  // returns once the quit prompt's loop has ended
  ASSERT_TRUE(PumpUntil([&] { return FindOwnedPopup() == nullptr; }));
  EXPECT_TRUE(bQuitUp) << "the quit prompt was up first";
  EXPECT_TRUE(bInstallUp) << "the install prompt inside the quit prompt's loop";
  EXPECT_TRUE(bInstallClicked);
  EXPECT_TRUE(bQuitClicked);
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg));
  EXPECT_TRUE(IsWindowVisible(m_dlg));
  EXPECT_EQ(FileMd5(m_target), ServedMd5());
}

TEST_F(DLDlgCompletionTest, FailedDownloadPromptOffersFeedbackAndLeavesItPaused) {
  SetServerDefaults(L"status=404");
  StartAndAnswer(L"download_failure_prompt", 102);  // 反馈
  const int nFirstTask = m_dlg.m_nGameTaskId;
  ASSERT_TRUE(WaitUntilAnswered());
  EXPECT_EQ(nFirstTask + 1, m_dlg.m_nGameTaskId) << "one silent retry came first";
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  EXPECT_TRUE(m_pCounter->HadCommand(kIdFeedback));
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  EXPECT_EQ(L"速度：0.0KB/s", m_dlg.m_txtSpeed.GetText());
  // Wine makes the owner the foreground window once the prompt's window has gone for good.
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == static_cast<HWND>(m_dlg); }));
}

TEST_F(DLDlgCompletionTest, FeedbackAndPromotionLinksOpenOnlyWebAddresses) {
  // A program on this machine named as the link: the shell would start it.
  const std::wstring program = m_dir + L"named_by_link.exe";
  ASSERT_TRUE(CopyFileW((norr_test::TestProgramDirectory() + kInstaller).c_str(), program.c_str(),
                        FALSE));
  for (const std::wstring& link : {program, L"file:///" + program}) {
    WindowConfig wc = InstallerConfig();
    wc.promotionLink = link;
    ASSERT_TRUE(LoadConfig(wc));
    Command(m_dlg, kIdFeedback);
    Command(m_dlg, kIdPromotion);
    EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(L"named_by_link.exe"));
    EXPECT_FALSE(norr_test::FileExists(program + L".ran")) << link;
  }
  ASSERT_TRUE(LoadConfig(InstallerConfig()));
}

TEST_F(DLDlgCompletionTest, HallQuestionsUntickTheBoxFirstAndBringTheWindowForwardAfter) {
  // The text each question shows ("CancelDownloadTips" is empty here: the prompt's default).
  std::wstring message;
  DownloadWindowSeams seams = m_dlg.GetSeams();
  seams.runPrompt = [&](CPromptWindow* pPrompt) {
    message = pPrompt->GetMessageText();
    return 2;
  };
  m_dlg.SetSeams(seams);
  const struct {
    const wchar_t* hallVersion;
    bool bInstalledQuestion;
    const wchar_t* expected;
  } cases[] = {
      {L"", false, kHallPromptDefaultMessage},           // no game hall: its download tips
      {L"10.0.0.1", false, kHallPromptDefaultMessage},   // compares below 3.3.3.1000
      {L"3.3.3.1000", false, kHallQuestionMessage},
      {L"3.3.3.1000", true, kHallQuestionMessage},
  };
  for (const auto& c : cases) {
    m_dlg.m_strHallVersion = c.hallVersion;
    m_dlg.m_pHallCheck->SetCheck(1);
    EXPECT_EQ(2, c.bInstalledQuestion ? m_dlg.AskKeepHallInstalled() : m_dlg.AskKeepHallDownload());
    EXPECT_EQ(std::wstring(c.expected), message) << c.hallVersion;
    EXPECT_EQ(0, m_dlg.m_pHallCheck->GetCheck()) << "unticked before asking";
  }

  // Run for real: closed gives 0, and the window is sent command 2025 afterwards.
  seams.runPrompt = nullptr;
  m_dlg.SetSeams(seams);
  CPromptAnswerer answerer(m_dlg, L"", 100);
  EXPECT_EQ(0, m_dlg.AskKeepHallDownload());
  EXPECT_TRUE(answerer.Answered());
  EXPECT_TRUE(answerer.Seen().bClicked) << "a click on the close button";
  EXPECT_TRUE(m_pCounter->HadCommand(kCmdBringToFront));
}

}  // namespace
