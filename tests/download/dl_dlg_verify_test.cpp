// The checks of a finished download that no answer of a mirror and no setting turns off, on
// the real window under Wine: a mirror that answers another size leaves "GameSize" standing
// and "GameSha256" compared even with "safecheck" off; a file that failed is never started by
// Install, which offers the download anew instead (the damaged-file prompt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/downloader_config.h"
#include "dialogs/file_check_failed_dlg.h"
#include "dialogs/install_game_dlg.h"
#include "dialogs/prompt_dlg.h"
#include "dl_dlg_fixture.h"
#include "support/standin_runs.h"
#include "standin_files.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;

const wchar_t kInstaller[] = L"installer_standin.exe";

enum class PromptKind { kCheckFailed, kDamaged, kInstall, kOther };

class DLDlgVerifyTest : public testing::Test {
 protected:
  void SetUp() override {
    m_nSize = FileSize(norr_test::TestProgramDirectory() + kInstaller);
    WindowConfig wc;
    wc.installerPath = std::wstring(L"/") + kInstaller;
    wc.nSize = m_nSize;
    wc.safeCheck = L"0";
    wc.gameSha256 = std::wstring(64, L'0');  // not the served file's
    wc.mirrorQuery = L"?head_length=" + std::to_wstring(m_nSize + 4096);
    ASSERT_TRUE(LoadConfig(wc));
    m_dir = MakeSaveDir(L"verify");
    m_target = m_dir + kInstaller;
    WriteStateFile(StateWithDir(m_dir));
    ASSERT_TRUE(OpenWindow(&m_dlg, 100));
    DownloadWindowSeams seams = m_dlg.GetSeams();
    seams.runPrompt = [this](CPromptWindow* pPrompt) {
      PromptKind kind = PromptKind::kOther;
      if (dynamic_cast<CFileCheckFailedDlg*>(pPrompt)) kind = PromptKind::kCheckFailed;
      else if (dynamic_cast<CFileDamagedDlg*>(pPrompt)) kind = PromptKind::kDamaged;
      else if (dynamic_cast<CInstallGameDlg*>(pPrompt)) kind = PromptKind::kInstall;
      m_prompts.push_back(kind);
      return kind == PromptKind::kDamaged ? m_nDamagedAnswer : 0;
    };
    m_dlg.SetSeams(seams);
  }

  void TearDown() override {
    if (m_dlg.IsWindow()) {
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
  }

  bool Saw(PromptKind kind) const {
    for (PromptKind seen : m_prompts)
      if (seen == kind) return true;
    return false;
  }

  uint64_t m_nSize = 0;
  CDLDlg m_dlg;
  std::wstring m_dir;
  std::wstring m_target;
  std::vector<PromptKind> m_prompts;
  int m_nDamagedAnswer = 0;
};

TEST_F(DLDlgVerifyTest, AMirrorOfAnotherSizeTurnsNoCheckOffAndAFailedFileIsNeverStarted) {
  EXPECT_EQ(m_nSize, GetDownloaderConfig().GetExpectedGameSize())
      << "mirrors that disagree leave \"GameSize\" standing";
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return Saw(PromptKind::kCheckFailed) || Saw(PromptKind::kInstall); }))
      << "the download ends with a prompt";
  EXPECT_TRUE(Saw(PromptKind::kCheckFailed)) << "\"GameSha256\" was compared";
  EXPECT_FALSE(Saw(PromptKind::kInstall));
  ASSERT_TRUE(norr_test::FileExists(m_target));

  // Install on the file that failed: the damaged-file prompt, closed; nothing started.
  m_prompts.clear();
  Command(m_dlg, kIdInstall);
  EXPECT_EQ(std::vector<PromptKind>{PromptKind::kDamaged}, m_prompts);
  EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(kInstaller));
  EXPECT_FALSE(norr_test::FileExists(m_target + L".ran")) << "the failed installer ran";

  // Answered with 重新下载: a new download.
  m_nDamagedAnswer = kPromptThirdButton;
  m_prompts.clear();
  Command(m_dlg, kIdInstall);
  EXPECT_EQ(std::vector<PromptKind>{PromptKind::kDamaged}, m_prompts);
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));
  EXPECT_FALSE(norr_test::FileExists(m_target + L".ran"));
}

}  // namespace
