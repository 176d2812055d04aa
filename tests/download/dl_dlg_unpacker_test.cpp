// Install of a file type Windows knows no program for, on the real window under Wine: the
// unpacker setup is fetched from the loopback server (always anew: a file of its name found in
// the folder is never run), verified by its configured digest, run with "runas" and waited for
// while the window goes on painting and ticking, the file is opened again (now with a program)
// and the unpacker is deleted. Without a digest the unsigned tool starts nothing, and the user
// is told why.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dl_dlg_fixture.h"
#include "download/file_checks.h"
#include "download/install_flow.h"
#include "standin_files.h"
#include "support/prompt_answerer.h"
#include "support/standin_runs.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;

const uint64_t kSize = 300000;
const UINT_PTR kTestTimer = 4242;  // a timer of the test's own on the window

WindowConfig UnpackerConfig(const std::wstring& unpackSha256) {
  WindowConfig wc;
  wc.nSize = kSize;
  wc.installerPath = L"/_gen/" + std::to_wstring(kSize) + L"/game.norrgame";
  wc.unpackLink = norr_test::ServerUrl(L"/unpacker_standin.exe");
  wc.unpackSha256 = unpackSha256;
  return wc;
}

TEST(DLDlgUnpackerTest, UnknownFileTypeIsOpenedThroughTheUnpacker) {
  const std::string sha256 = norr::FileSha256Hex(
      (norr_test::TestProgramDirectory() + L"unpacker_standin.exe").c_str());
  ASSERT_TRUE(LoadConfig(UnpackerConfig(std::wstring(sha256.begin(), sha256.end()))));
  norr_test::ForgetTestFileType();
  const std::wstring dir = MakeSaveDir(L"unpacker");
  const std::wstring target = dir + L"game.norrgame";
  WriteStateFile(StateWithDir(dir));

  // Planted under the tool's name: it would fail the digest, and it is never even looked at.
  ASSERT_TRUE(norr_test::WriteFileBytes(dir + kUnpackerFileName, "MZ planted"));

  CDLDlg dlg;
  ASSERT_TRUE(OpenWindow(&dlg, 100));
  norr_test::CMessageCounter counter(dlg);
  SetTimer(dlg, kTestTimer, 50, nullptr);
  norr_test::CUnpackerGate gate(counter, dlg);
  {
    norr_test::CPromptAnswerer answerer(dlg, L"", 102);  // 立即安装
    Command(dlg, kIdStart);
    ASSERT_TRUE(PumpUntil([&] { return answerer.Answered(); }, 60000));
  }
  // The posted Install command runs the unpacker; the test's pump is inside its wait then.
  ASSERT_TRUE(PumpUntil([&] { return norr_test::FileExists(target + L".opened"); }, 60000));
  EXPECT_TRUE(gate.UnpackerStarted());
  EXPECT_TRUE(gate.SawWindowAlive()) << "the window painted and ticked while the unpacker ran";
  EXPECT_TRUE(PumpUntil([&] { return !norr_test::FileExists(dir + kUnpackerFileName); }))
      << "the unpacker is deleted after it ran";
  EXPECT_EQ(1, norr_test::RequestCount(L"/unpacker_standin.exe"));
  EXPECT_TRUE(IsWindowEnabled(dlg));
  EXPECT_EQ(kActionInstall, VisibleActionButton(dlg));

  KillTimer(dlg, kTestTimer);
  dlg.DestroyWindow();
  norr_test::ForgetTestFileType();
}

// The tool is refused (unsigned, no digest), or it cannot be fetched: either way the user is told.
class DLDlgUnpackerFailureTest : public testing::TestWithParam<bool> {};

TEST_P(DLDlgUnpackerFailureTest, NothingStartsAndTheUserIsTold) {
  const bool bUnfetchable = GetParam();
  WindowConfig wc = UnpackerConfig(L"");
  if (bUnfetchable) wc.unpackLink = norr_test::ServerUrl(L"/unpacker_standin.exe?status=404");
  ASSERT_TRUE(LoadConfig(wc));
  norr_test::ForgetTestFileType();
  const std::wstring dir = MakeSaveDir(L"unpacker-unverified");
  const std::wstring target = dir + L"game.norrgame";
  WriteStateFile(StateWithDir(dir));

  CDLDlg dlg;
  ASSERT_TRUE(OpenWindow(&dlg, 100));
  {
    norr_test::CPromptAnswerer answerer(dlg, L"", 102);  // 立即安装
    Command(dlg, kIdStart);
    ASSERT_TRUE(PumpUntil([&] { return answerer.Answered(); }, 60000));
  }
  // The posted Install command fetches the tool and refuses it (the prompt says why), or finds
  // none to fetch.
  norr_test::CPromptAnswerer refusal(
      dlg, bUnfetchable ? L"unpacker_unfetchable_prompt" : L"unpacker_unverified_prompt", 101);
  ASSERT_TRUE(PumpUntil([&] { return refusal.Answered(); }, 60000)) << "the failure prompt";
  EXPECT_TRUE(norr_standin::WaitUntilProgramEnds(kUnpackerFileName));
  EXPECT_FALSE(norr_test::FileExists(target + L".opened")) << "the unverified tool ran";
  EXPECT_FALSE(norr_test::FileExists(dir + kUnpackerFileName)) << "the refused tool is removed";
  EXPECT_EQ(1, norr_test::RequestCount(L"/unpacker_standin.exe"));
  EXPECT_TRUE(IsWindowEnabled(dlg));
  EXPECT_EQ(kActionInstall, VisibleActionButton(dlg));
  dlg.DestroyWindow();
  norr_test::ForgetTestFileType();
}

INSTANTIATE_TEST_SUITE_P(RefusedOrUnfetchable, DLDlgUnpackerFailureTest, testing::Bool());

}  // namespace
