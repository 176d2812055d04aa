// The signature check on the real window under Wine: the installer the engine downloaded is
// a stand-in signed with the tests' own certificates. Signed by the trusted publisher it is
// offered and started; signed by another it is refused at completion (no success reported)
// and again at Install; changed after the download, it is refused whatever the build trusts.
// The refusal prompts are saved as screenshots.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogs/prompt_texts.h"
#include "dl_dlg_fixture.h"
#include "partners/game_hall_workers.h"
#include "support/prompt_answerer.h"
#include "support/standin_runs.h"
#include "standin_files.h"
#include "test_server_client.h"
#include "trust/start_check.h"

namespace {

using namespace dl_test;
using norr_test::CPromptAnswerer;

const DWORD kDownloadTimeoutMs = 60000;
const wchar_t kInstaller[] = L"installer_standin.signed.exe";

std::wstring PublisherThumbprint() {
  const std::string text = norr_test::ReadFileBytes(NORR_TEST_PKI_DIR L"publisher.sha256");
  return std::wstring(text.begin(), text.begin() + (text.size() >= 64 ? 64 : 0));
}

class DLDlgTrustTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WindowConfig wc;
    wc.installerPath = std::wstring(L"/") + kInstaller;
    wc.nSize = FileSize(norr_test::TestProgramDirectory() + kInstaller);
    ASSERT_TRUE(LoadConfig(wc));
  }

  void SetUp() override {
    norr_test::ServerGet(L"/_ctl/reset");
    SetServerDefaults(L"");
    g_pollCounters = PollCounters();
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = MakeSaveDir(L"trust-" + std::wstring(name.begin(), name.end()));
    m_target = m_dir + kInstaller;
    WriteStateFile(StateWithDir(m_dir));
    ASSERT_TRUE(OpenWindow(&m_dlg, 100));
    m_pGuard.reset(new norr_test::CUnexpectedPromptGuard(m_dlg));
  }

  void TearDown() override {
    SetTrustedPublisher(L"");
    m_pGuard.reset();
    if (m_dlg.IsWindow()) {
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
  }

  // Starts the download and answers the prompt it ends with.
  void StartAndAnswer(const std::wstring& shot, UINT nCommand) {
    m_pAnswerer.reset(new CPromptAnswerer(m_dlg, shot, nCommand));
    Command(m_dlg, kIdStart);
    ASSERT_TRUE(PumpUntil([&] { return m_pAnswerer->Answered(); }, kDownloadTimeoutMs));
    EXPECT_TRUE(m_pAnswerer->Seen().bClicked) << "answered with a click, as a user does";
    ASSERT_TRUE(PumpUntil([&] { return norr_test::FindOwnedPopup(m_dlg) == nullptr; }));
  }

  // Install pressed on a file that is refused, answered with 关闭: the check prompt for a
  // file changed since its check, the offer of a new download for one that failed it.
  void InstallIsRefused(const std::wstring& shot, const wchar_t* pszMessage) {
    ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
    m_pAnswerer.reset(new CPromptAnswerer(m_dlg, shot, 101));
    Command(m_dlg, kIdInstall);
    ASSERT_TRUE(m_pAnswerer->Answered()) << "a prompt";
    EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
    EXPECT_EQ(pszMessage, m_pAnswerer->Seen().text);
    EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(kInstaller));
    EXPECT_FALSE(norr_test::FileExists(m_target + L".ran")) << "the refused installer ran";
  }

  CDLDlg m_dlg;
  std::unique_ptr<CPromptAnswerer> m_pAnswerer;
  std::unique_ptr<norr_test::CUnexpectedPromptGuard> m_pGuard;
  std::wstring m_dir;
  std::wstring m_target;
};

TEST_F(DLDlgTrustTest, SignedByTheTrustedPublisherIsOfferedAndStarted) {
  SetTrustedPublisher(PublisherThumbprint());
  StartAndAnswer(L"", 102);  // 立即安装
  EXPECT_EQ(L"DownloadFinished", m_pAnswerer->Seen().title);
  EXPECT_TRUE(PumpUntil([&] { return norr_test::FileExists(m_target + L".ran"); }));
  EXPECT_TRUE(PumpUntil(&SuccessReported));
}

TEST_F(DLDlgTrustTest, SignedBySomeoneElseIsRefusedAtCompletionAndAtInstall) {
  SetTrustedPublisher(L"Someone Else Games");
  StartAndAnswer(L"trust_other_publisher_prompt", 101);
  EXPECT_NE(L"DownloadFinished", m_pAnswerer->Seen().title) << "no install prompt";
  EXPECT_EQ(kActionInstall, VisibleActionButton(m_dlg));
  InstallIsRefused(L"", kFileDamagedMessage);
  ASSERT_TRUE(FlushStatistics());
  EXPECT_FALSE(SuccessReported()) << "a refused installer is no success";
}

TEST_F(DLDlgTrustTest, ChangedAfterTheDownloadIsRefusedWithNoTrustedPublisher) {
  StartAndAnswer(L"", 100);  // the install prompt, closed
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  const std::wstring tampered =
      norr_test::TestProgramDirectory() + L"installer_standin.tampered.exe";
  EXPECT_FALSE(CopyFileW(tampered.c_str(), m_target.c_str(), FALSE))
      << "the checked installer is held against change until it starts";
  // Once the hold ended (the installer was started once), Install checks the file again.
  m_dlg.m_pInstallerHold.reset();
  ASSERT_TRUE(CopyFileW(tampered.c_str(), m_target.c_str(), FALSE));
  InstallIsRefused(L"trust_broken_signature_prompt", kFileCheckFailedMessage);
}

TEST_F(DLDlgTrustTest, AGameHallInstallerRefusedByItsWorkerIsShownWithItsReason) {
  m_pAnswerer.reset(new CPromptAnswerer(m_dlg, L"trust_hall_installer_prompt", 101));
  PostMessageW(m_dlg, kMsgHallInstallerRefused, static_cast<WPARAM>(TrustRefusal::kUnsigned), 0);
  ASSERT_TRUE(PumpUntil([&] { return m_pAnswerer->Answered(); }));
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
}

}  // namespace
