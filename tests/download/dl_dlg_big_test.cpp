// Installers past 4 GiB in the 32-bit window, with our engine and the loopback server: the
// sizes of the progress text, and a complete-size file judged on the checking thread.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <string>

#include "dl_dlg_fixture.h"
#include "download/download_decisions.h"
#include "engine/download_manager.h"
#include "framework/win_handles.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;

const uint64_t kSize = (11ull << 30) / 2;  // 5.5 GiB: past what 32 bits count

WindowConfig BigConfig() {
  WindowConfig wc;
  wc.nSize = kSize;
  return wc;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file of the installer's size that holds nothing but zeros, made in a moment.
bool MakeSparseFile(const std::wstring& path, uint64_t nSize) {
  CScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  DWORD nReturned = 0;
  DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &nReturned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(nSize);
  return SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
}

class DLDlgBigTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadConfig(BigConfig())); }

  void SetUp() override {
    norr_test::ServerGet(L"/_ctl/reset");
    g_pollCounters = PollCounters();
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = MakeSaveDir(L"big-" + std::wstring(name.begin(), name.end()));
    m_target = m_dir + L"setup.exe";
    WriteStateFile(StateWithDir(m_dir));
  }

  void TearDown() override {
    if (m_dlg.IsWindow()) {
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
    DeleteFileW(m_target.c_str());
    DeleteFileW((m_target + L".P2P").c_str());
    DeleteFileW((m_target + L".P2P.map").c_str());
  }

  CDLDlg m_dlg;
  std::wstring m_dir;
  std::wstring m_target;
};

TEST_F(DLDlgBigTest, ProgressTextCountsGigabytesPastFour) {
  ASSERT_TRUE(OpenWindow(&m_dlg, 100));
  EXPECT_EQ(L"0.00B/5.50GB", std::wstring(m_dlg.m_progress.GetText()));
  Command(m_dlg, kIdStart);
  // The engine's total comes from the mirror; some bytes of it are in.
  ASSERT_TRUE(PumpUntil(
      [&] {
        const std::wstring text = m_dlg.m_progress.GetText();
        return m_dlg.GameTaskDownloaded() > 0 && EndsWith(text, L"/5.50GB") &&
               text.compare(0, 5, L"0.00B") != 0;
      },
      60000))
      << std::wstring(m_dlg.m_progress.GetText()).c_str();
  m_dlg.PauseDownload();
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(m_dlg.m_nGameTaskId, &record);
  EXPECT_EQ(kSize, GetTaskTotalSize(record));
}

TEST_F(DLDlgBigTest, CompleteSizeFileIsJudgedBehindAWindowThatAnswers) {
  ASSERT_TRUE(MakeSparseFile(m_target, kSize));
  // The check waits at a gate: the window must be on screen and answering while it runs.
  CScopedHandle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DownloadWindowSeams seams;
  seams.nPollPeriodMs = seams.nWaitPeriodMs = 100;
  seams.hCheckGate = gate.Get();
  m_dlg.SetSeams(seams);
  RECT rc = {0, 0, 400, 100};
  ASSERT_TRUE(m_dlg.Create(nullptr, rc, L"Norr游戏下载器-测试游戏专版", WS_POPUP | WS_VISIBLE | WS_SYSMENU));
  ShowWindow(m_dlg, SW_SHOW);
  ASSERT_TRUE(m_dlg.IsCheckingFile());
  DWORD_PTR nResult = 0;
  EXPECT_TRUE(SendMessageTimeoutW(m_dlg, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &nResult));
  EXPECT_EQ(kActionStart, VisibleActionButton(m_dlg));
  EXPECT_FALSE(m_dlg.m_btnStart.IsEnabled()) << "no download while the file is judged";
  EXPECT_FALSE(m_dlg.m_pHallCheck->IsEnabled());
  EXPECT_EQ(L"正在校验文件 0%", std::wstring(m_dlg.m_txtSpeed.GetText()));
  Command(m_dlg, kIdStart);
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId) << "Start waits for the check";
  ASSERT_TRUE(PumpUntilDrawn(m_dlg));
  SaveScreenshot(m_dlg, L"dldlg_checking");

  // Zeros are not the published installer: a complete-size wrong file is deleted and the
  // download starts fresh, in the stored directory.
  SetEvent(gate.Get());
  ASSERT_TRUE(WaitForFileCheck(m_dlg));
  EXPECT_FALSE(norr_test::FileExists(m_target));
  EXPECT_EQ(kActionStart, VisibleActionButton(m_dlg));
  EXPECT_TRUE(m_dlg.m_btnStart.IsEnabled());
  EXPECT_EQ(m_dir, m_dlg.m_strDir);
  EXPECT_EQ(L"速度：0.0KB/s", std::wstring(m_dlg.m_txtSpeed.GetText()));
}

}  // namespace
