// The download window on real disks of the test prefix (tests/download/disk_fixture.sh): a
// tmpfs that fills up during the download, a read-only volume, and a drive that goes away
// while the download is paused. Each prompt is answered by a click and saved as a screenshot.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dl_dlg_fixture.h"
#include "engine/download_manager.h"
#include "state/state_file.h"
#include "support/prompt_answerer.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;
using norr_test::CPromptAnswerer;

const uint64_t kSize = 3 * 1048576;
const DWORD kDownloadTimeoutMs = 60000;
const wchar_t kFullDisk[] = L"T:\\";
const wchar_t kReadOnlyGames[] = L"R:\\Games\\";
const wchar_t kUsbGames[] = L"U:\\Games\\";

std::wstring DirLine(const std::wstring& dir) { return StateWithDir(dir); }

// The fixture's state folder as a Windows path (Wine shows the Unix root as Z:).
std::wstring FixtureFolder() {
  const wchar_t* state = _wgetenv(L"NORR_DISKS_STATE");
  if (state == nullptr) return std::wstring();
  std::wstring path = std::wstring(L"Z:") + state;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path + L"\\";
}

std::string DisksUnavailable() {
  const std::wstring folder = FixtureFolder();
  if (folder.empty()) return "NORR_DISKS_STATE is not set";
  const std::string why = norr_test::ReadFileBytes(folder + L"unavailable");
  if (!why.empty()) return why;
  if (!norr_test::FileExists(kFullDisk) || !norr_test::FileExists(kReadOnlyGames))
    return "the drives T: and R: are missing from the prefix";
  return std::string();
}

// Writes until the volume refuses another byte.
void FillUp(const std::wstring& path) {
  HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const std::string chunk(65536, 'f');
  DWORD written = 0;
  while (WriteFile(hFile, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
         written == chunk.size()) {
  }
  CloseHandle(hFile);
}

uint64_t FreeBytes(const std::wstring& path) {
  ULARGE_INTEGER free = {};
  GetDiskFreeSpaceExW(path.c_str(), &free, nullptr, nullptr);
  return free.QuadPart;
}

uint64_t Downloaded(const CDLDlg& dlg) {
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(dlg.m_nGameTaskId, &record);
  return GetTaskDownloadedSize(record);
}

// Bytes the last task found in its partial file when it started, from the engine's log.
uint64_t BytesPresentAtStart() {
  uint64_t bytes = 0;
  for (const std::string& line : EngineLog()) {
    const size_t at = line.find(": started, ");
    if (at != std::string::npos) bytes = std::stoull(line.substr(at + 11));
  }
  return bytes;
}

class DLDlgDiskTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WindowConfig wc;
    wc.nSize = kSize;
    ASSERT_TRUE(LoadConfig(wc));
  }

  void SetUp() override {
    const std::string why = DisksUnavailable();
    if (!why.empty()) GTEST_SKIP() << "no test disks: " << why;
    SetServerDefaults(L"");
    norr_test::ServerGet(L"/_ctl/reset");
    g_pollCounters = PollCounters();
    ClearEngineLog();
  }

  void TearDown() override {
    m_pAnswerer.reset();
    if (m_dlg.IsWindow()) {
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
    SetServerDefaults(L"");
  }

  bool Open() { return OpenWindow(&m_dlg, 100); }

  // The next prompt over the window is answered by a click on its 关闭 button.
  void AnswerNextPrompt(const std::wstring& shot) {
    m_pAnswerer.reset(new CPromptAnswerer(m_dlg, shot, 101));
  }
  bool WaitUntilAnswered() {
    return PumpUntil([&] { return m_pAnswerer->Answered(); }, kDownloadTimeoutMs) &&
           PumpUntil([&] { return norr_test::FindOwnedPopup(m_dlg) == nullptr; });
  }

  CDLDlg m_dlg;
  std::unique_ptr<CPromptAnswerer> m_pAnswerer;
};

TEST_F(DLDlgDiskTest, ReadOnlyFolderIsRefusedAtStartWithTheRightsMessage) {
  WriteStateFile(DirLine(kReadOnlyGames));
  ASSERT_TRUE(Open());
  ASSERT_EQ(kActionStart, VisibleActionButton(m_dlg));
  ASSERT_EQ(std::wstring(kReadOnlyGames), m_dlg.m_strDir);
  AnswerNextPrompt(L"disk_no_rights_prompt");
  Command(m_dlg, kIdStart);  // the prompt runs inside the command
  ASSERT_TRUE(m_pAnswerer->Answered());
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  EXPECT_EQ(kActionStart, VisibleActionButton(m_dlg)) << "nothing started";
  EXPECT_EQ(-1, m_dlg.m_nGameTaskId);
}

TEST_F(DLDlgDiskTest, FullDiskPausesWithItsMessageKeepsTheBytesAndContinueGoesOnOnceFreed) {
  const std::wstring dir = std::wstring(kFullDisk) + L"Games\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring ballast = std::wstring(kFullDisk) + L"ballast";
  const std::wstring filler = std::wstring(kFullDisk) + L"filler";
  DeleteFileW(filler.c_str());
  // Room for the installer and a little more when Start checks.
  ASSERT_TRUE(norr_test::WriteFileBytes(ballast, std::string(4 * 1048576, 'b')));
  ASSERT_GT(FreeBytes(dir), kSize);
  WriteStateFile(DirLine(dir));
  SetServerDefaults(L"rate=600000");
  ASSERT_TRUE(Open());
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return Downloaded(m_dlg) > 1048576; }, kDownloadTimeoutMs));
  AnswerNextPrompt(L"disk_full_prompt");
  FillUp(filler);  // something else takes the rest of the disk
  ASSERT_TRUE(WaitUntilAnswered());
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  EXPECT_EQ(LocalProblem::kDiskFull, m_dlg.m_diskProblem);
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  EXPECT_TRUE(norr_test::FileExists(dir + L"setup.exe.P2P")) << "nothing downloaded is lost";

  // Still full: Continue says so again and starts nothing.
  const int failedTask = m_dlg.m_nGameTaskId;
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));  // off the place of the prompt just answered
  AnswerNextPrompt(L"");
  Command(m_dlg, kIdContinue);
  ASSERT_TRUE(m_pAnswerer->Answered());
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  EXPECT_EQ(failedTask, m_dlg.m_nGameTaskId);
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));

  // Freed: Continue goes on from what is on disk.
  ASSERT_TRUE(DeleteFileW(filler.c_str()));
  SetServerDefaults(L"");
  ClearEngineLog();
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  Command(m_dlg, kIdContinue);
  EXPECT_NE(failedTask, m_dlg.m_nGameTaskId) << "a new task takes up the partial file";
  AnswerNextPrompt(L"");  // the install prompt, closed
  ASSERT_TRUE(PumpUntil([&] { return VisibleActionButton(m_dlg) == kActionInstall; },
                        kDownloadTimeoutMs));
  EXPECT_EQ(LocalProblem::kNone, m_dlg.m_diskProblem);
  EXPECT_EQ(ServedMd5(), FileMd5(dir + L"setup.exe"));
  EXPECT_GT(BytesPresentAtStart(), 1048576u) << "the bytes on disk were not fetched again";
  m_pAnswerer.reset();
  m_dlg.DestroyWindow();
  DeleteFileW((dir + L"setup.exe").c_str());
  DeleteFileW(ballast.c_str());
}

TEST_F(DLDlgDiskTest, DriveRemovedWhilePausedIsNamedAndTheNextStartUsesAnotherFolder) {
  const std::wstring folder = FixtureFolder();
  WriteStateFile(DirLine(kUsbGames));
  SetServerDefaults(L"rate=300000");
  ASSERT_TRUE(Open());
  ASSERT_EQ(std::wstring(kUsbGames), m_dlg.m_strDir);
  Command(m_dlg, kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return Downloaded(m_dlg) > 300000; }, kDownloadTimeoutMs));
  Command(m_dlg, kIdPause);
  // The disk is pulled out: its drive letter leads nowhere now.
  ASSERT_TRUE(MoveFileW((folder + L"usb").c_str(), (folder + L"usb-away").c_str()));
  ASSERT_FALSE(norr_test::FileExists(kUsbGames));
  AnswerNextPrompt(L"disk_gone_prompt");
  Command(m_dlg, kIdContinue);
  ASSERT_TRUE(m_pAnswerer->Answered());
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  EXPECT_EQ(LocalProblem::kDirectoryGone, m_dlg.m_diskProblem) << "not a damaged download";
  EXPECT_EQ(kActionContinue, VisibleActionButton(m_dlg));
  // 打开 on the folder that is gone: its own prompt, nothing handed to the shell.
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  AnswerNextPrompt(L"dir_open_failed_prompt");
  Command(m_dlg, kIdOpenDir);
  ASSERT_TRUE(m_pAnswerer->Answered());
  EXPECT_TRUE(m_pAnswerer->Seen().bClicked);
  m_pAnswerer.reset();
  m_dlg.PauseDownload();
  m_dlg.DestroyWindow();

  // The next start: the stored folder's drive is gone, another folder is offered.
  CDLDlg next;
  ASSERT_TRUE(OpenWindow(&next, 100));
  EXPECT_EQ(kActionStart, VisibleActionButton(next));
  EXPECT_FALSE(next.m_strDir.empty());
  EXPECT_NE(0u, next.m_strDir.find(L"U:")) << "not the missing drive";
  next.DestroyWindow();
  MoveFileW((folder + L"usb-away").c_str(), (folder + L"usb").c_str());
}

}  // namespace
