// Install of a file type Windows knows no program for, on the real window under Wine: the
// unpacker setup is fetched from the loopback server, run with "runas" and waited for while the
// window goes on painting and ticking, the file is opened again (now with a program) and the
// unpacker is deleted.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dl_dlg_fixture.h"
#include "download/install_flow.h"
#include "support/prompt_answerer.h"
#include "support/standin_runs.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;

const uint64_t kSize = 300000;
const UINT_PTR kTestTimer = 4242;  // a timer of the test's own on the window

TEST(DLDlgUnpackerTest, UnknownFileTypeIsOpenedThroughTheUnpacker) {
  WindowConfig wc;
  wc.nSize = kSize;
  wc.installerPath = L"/_gen/" + std::to_wstring(kSize) + L"/game.norrgame";
  wc.unpackLink = norr_test::ServerUrl(L"/unpacker_standin.exe");
  ASSERT_TRUE(LoadConfig(wc));
  norr_test::ForgetTestFileType();
  const std::wstring dir = MakeSaveDir(L"unpacker");
  const std::wstring target = dir + L"game.norrgame";
  std::string state = "[Velomar]\r\nDir=";
  for (wchar_t c : dir) state += static_cast<char>(c);
  WriteStateFile(state + "\r\n");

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

}  // namespace
