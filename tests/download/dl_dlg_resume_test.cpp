// Resuming across processes: a program that paused and quit, and one killed mid-download
// without any clean exit, are both continued by the next start from their partial file.
// The test process only orchestrates; copies of it in child roles run the real window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_role.h"
#include "dl_dlg_fixture.h"
#include "engine/download_manager.h"
#include "progress_map.h"
#include "support/prompt_answerer.h"
#include "state/state_file.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;

const uint64_t kSize = 3 * 1048576;
const uint64_t kBytesBeforeStop = 500000;

enum ChildExit {
  kChildOk = 0,
  kChildNoConfig = 10,
  kChildNotPartial = 11,
  kChildNoInstall = 12,
  kChildWrongMd5 = 13,
  kChildStuck = 14,
  kChildNoPrompt = 15,
  kChildNoEvent = 16,
};

WindowConfig Config() {
  WindowConfig wc;
  wc.nSize = kSize;
  wc.bMd5InLink = true;
  return wc;
}

uint64_t Downloaded(const CDLDlg& dlg) {
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(dlg.m_nGameTaskId, &record);
  return GetTaskDownloadedSize(record);
}

// ---- Child roles -------------------------------------------------------------------------

int RunStartRole(bool bPauseAndQuit, const std::wstring& marker) {
  CDLDlg dlg;
  if (!OpenWindow(&dlg)) return kChildNoConfig;
  Command(dlg, kIdStart);
  if (!PumpUntil([&] { return Downloaded(dlg) > kBytesBeforeStop; }, 60000)) return kChildStuck;
  if (!bPauseAndQuit) {
    norr_test::WriteFileBytes(marker, "1");
    PumpFor(600000);  // until the parent kills this process
    return kChildStuck;
  }
  Command(dlg, kIdPause);
  const std::string stopped = "task " + std::to_string(dlg.m_nGameTaskId) + ": stopped";
  if (!PumpUntil([&] { return EngineLogHas(stopped); })) return kChildStuck;
  Command(dlg, 2026);  // quit: the engine is shut down
  PumpUntil([&] { return !dlg.IsWindow(); });
  return kChildOk;
}

int RunResumeRole() {
  CDLDlg dlg;
  if (!OpenWindow(&dlg)) return kChildNoConfig;
  // The completion's install prompt is answered "closed".
  DownloadWindowSeams seams = dlg.GetSeams();
  seams.runPrompt = [](CPromptWindow*) { return 0; };
  dlg.SetSeams(seams);
  if (VisibleActionButton(dlg) != kActionContinue) return kChildNotPartial;
  Command(dlg, kIdContinue);
  if (!PumpUntil([&] { return VisibleActionButton(dlg) == kActionInstall; }, 60000))
    return kChildNoInstall;
  const bool bRight = FileMd5(dlg.GetTargetPath()) == ServedMd5();
  dlg.DestroyWindow();
  return bRight ? kChildOk : kChildWrongMd5;
}

// The engine library could not be unpacked or bound: Start says so at once.
int RunUnboundEngineRole() {
  GetDownloadManager().ReleaseLibrary();
  CDLDlg dlg;
  if (!OpenWindow(&dlg)) return kChildNoConfig;
  norr_test::CPromptAnswerer answerer(dlg, L"engine_failed_prompt", 101);
  Command(dlg, kIdStart);  // the prompt runs inside the command
  if (!answerer.Answered() || !answerer.Seen().bClicked) return kChildNoPrompt;
  if (VisibleActionButton(dlg) != kActionContinue) return kChildNotPartial;
  // Download event 5 (a local failure) with nothing downloaded.
  const bool bReported = PumpUntil([] {
    for (const std::string& q : StatisticsQueries())
      if (q.find("action=0&cg=0&cwdm=0&game=") == 0) return true;
    return false;
  });
  dlg.DestroyWindow();
  return bReported ? kChildOk : kChildNoEvent;
}

TEST(DLDlgChild, DISABLED_Run) {
  const char* role = getenv("NORR_DLDLG_ROLE");
  ASSERT_TRUE(role) << "runs only as a child of the resume tests";
  if (!LoadConfig(Config())) std::exit(kChildNoConfig);
  const std::string r = role;
  int code = kChildStuck;
  if (r == "pause") code = RunStartRole(true, L"");
  if (r == "killed") code = RunStartRole(false, _wgetenv(L"NORR_DLDLG_MARKER"));
  if (r == "resume") code = RunResumeRole();
  if (r == "unbound") code = RunUnboundEngineRole();
  std::exit(code);  // static objects go as at a normal program end
}

// ---- Parent ------------------------------------------------------------------------------

class DLDlgResumeTest : public testing::Test {
 protected:
  void SetUp() override {
    m_temp = norr_test::UseScratchTempDir(L"dldlg-resume-临时文件");
    norr_test::ResetServer();
    m_dir = MakeSaveDir(L"dldlg-resume");
    m_target = m_dir + L"setup.exe";
    DeleteFileW(m_target.c_str());
    DeleteFileW((m_target + L".P2P").c_str());
    DeleteFileW((m_target + L".P2P.map").c_str());
    WriteStateFile(StateWithDir(m_dir));
    CreateDirectoryW(L"C:\\log", nullptr);
  }

  // The child's exit code once it has played the role.
  static DWORD RunChild(const char* role) {
    norr_test::CChildRole child("NORR_DLDLG_ROLE", role, L"DLDlgChild.DISABLED_Run");
    return child.WaitExit(120000);
  }

  // Bytes the progress map on disk claims (what a crash now would keep).
  uint64_t BytesRecorded() const {
    const std::string bytes = norr_test::ReadFileBytes(m_target + L".P2P.map");
    const auto map = norr::p2sp::DecodeProgressFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    uint64_t recorded = 0;
    if (map)
      for (const norr::p2sp::ByteRange& range : map->done) recorded += range.Length();
    return recorded;
  }

  // Bytes the resumed task found in the partial file, from the engine's log.
  uint64_t BytesPresentAtResume() {
    uint64_t bytes = 0;
    for (const std::string& line : EngineLog()) {
      const size_t at = line.find(": started, ");
      if (at != std::string::npos) bytes = std::stoull(line.substr(at + 11));
    }
    return bytes;
  }

  std::wstring m_temp;
  std::wstring m_dir;
  std::wstring m_target;
};

TEST_F(DLDlgResumeTest, NewProcessContinuesWhatAPausedOneLeft) {
  SetServerDefaults(L"rate=60000");
  ASSERT_EQ(static_cast<DWORD>(kChildOk), RunChild("pause"));
  EXPECT_TRUE(norr_test::FileExists(m_target + L".P2P"));
  SetServerDefaults(L"");
  ClearEngineLog();
  ASSERT_EQ(static_cast<DWORD>(kChildOk), RunChild("resume"));
  EXPECT_GE(BytesPresentAtResume(), kBytesBeforeStop);
}

TEST_F(DLDlgResumeTest, NextStartContinuesAfterTheProcessWasKilled) {
  SetServerDefaults(L"rate=60000");
  const std::wstring marker = m_temp + L"killed.marker";
  DeleteFileW(marker.c_str());
  SetEnvironmentVariableW(L"NORR_DLDLG_MARKER", marker.c_str());
  norr_test::CChildRole killed("NORR_DLDLG_ROLE", "killed", L"DLDlgChild.DISABLED_Run");
  bool bReady = false;
  for (int i = 0; i < 1200 && !bReady; ++i) {
    bReady = norr_test::FileExists(marker);
    if (!bReady) Sleep(50);
  }
  ASSERT_TRUE(bReady);
  // The engine records its progress every so often: once some of it is on disk, the kill.
  for (int i = 0; i < 1200 && BytesRecorded() == 0; ++i) Sleep(50);
  ASSERT_GT(BytesRecorded(), 0u);
  killed.Kill();
  SetServerDefaults(L"");
  ClearEngineLog();
  ASSERT_EQ(static_cast<DWORD>(kChildOk), RunChild("resume"));
  EXPECT_GT(BytesPresentAtResume(), 0u) << "what was done before the kill is not fetched again";
}

TEST_F(DLDlgResumeTest, EngineThatCouldNotBeLoadedIsReportedAtStart) {
  EXPECT_EQ(static_cast<DWORD>(kChildOk), RunChild("unbound"));
}

}  // namespace
