// The state file primitives on a real profile file. The test program carries the identity
// {6F1C2A3B-...}_42_test_chan.
#include "state/state_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "test_server_client.h"

namespace {

// State file names begin with this GUID; the test program's own identity supplies it.
const std::wstring kGuid = L"{6F1C2A3B-0D4E-4F50-8A61-72B3C4D5E6F7}";

// Each test starts and ends without a state file, so a test that needs one calls ResetStateFile
// first.
class StateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = norr_test::UseScratchTempDir(L"state");
    // The deletion comes after the switch of directory because the path follows the temporary
    // directory; the other way round it would delete a file in the previous one.
    DeleteFileW(GetStateFilePath().c_str());
  }
  void TearDown() override { DeleteFileW(GetStateFilePath().c_str()); }

  std::wstring m_dir;
};

TEST_F(StateFileTest, PathIsTempDirGuidAndSuffix) {
  EXPECT_EQ(m_dir + kGuid + L".tmp.cfg", GetStateFilePath());
  // A temporary directory given without its trailing separator still gets one.
  std::wstring bare = m_dir.substr(0, m_dir.size() - 1);
  // TMP stays changed after this test, but it still names the same directory, so TearDown finds
  // the right file.
  SetEnvironmentVariableW(L"TMP", bare.c_str());
  EXPECT_EQ(m_dir + L"X.tmp.cfg", GetStateFilePathFor(L"X"));
}

TEST_F(StateFileTest, WritersNeverCreateTheFile) {
  EXPECT_FALSE(StateFileExists());
  EXPECT_FALSE(WriteStateValue(L"Dir", L"C:\\Games\\"));
  // Checked again after the write, to show that the failed write left no file behind.
  EXPECT_FALSE(StateFileExists());
  EXPECT_EQ(L"", ReadStateValue(L"Dir"));
  EXPECT_EQ(L"0", ReadStateValue(L"DownloadTotalTime", L"0"));
}

TEST_F(StateFileTest, ReadsBackWhatWasWritten) {
  ResetStateFile();
  ASSERT_TRUE(StateFileExists());
  const std::wstring chinese = L"D:\\\x6e38\x620f\\Norrdownloads\\";  // 游戏
  ASSERT_TRUE(WriteStateValue(L"Dir", chinese));
  ASSERT_TRUE(WriteStateValue(L"DlHarbel", L"1"));
  // This is 2^64 - 1, the largest unsigned 64-bit number; it comes back unchanged because values
  // are kept as text.
  ASSERT_TRUE(WriteStateValue(L"DownloadTotalTime", L"18446744073709551615"));
  EXPECT_EQ(chinese, ReadStateValue(L"Dir"));
  EXPECT_EQ(L"1", ReadStateValue(L"DLHarbel"));  // keys match without case
  EXPECT_EQ(L"18446744073709551615", ReadStateValue(L"DownloadTotalTime"));
  EXPECT_EQ(L"", ReadStateValue(L"Missing"));
  EXPECT_EQ(L"d", ReadStateValue(L"Missing", L"d"));

  // A long value is written in full but read back cut: of 300 characters 259 return, one less than
  // MAX_PATH.
  ASSERT_TRUE(WriteStateValue(L"Dir", std::wstring(300, L'x')));
  EXPECT_EQ(std::wstring(259, L'x'), ReadStateValue(L"Dir"));
}

TEST_F(StateFileTest, ResetEmptiesAnExistingFile) {
  ResetStateFile();
  WriteStateValue(L"DownLoaderQuitFlag", L"2");
  ResetStateFile();
  EXPECT_TRUE(StateFileExists());
  EXPECT_EQ(L"", ReadStateValue(L"DownLoaderQuitFlag"));
}

TEST_F(StateFileTest, FileWrittenByAnEarlierVersionInAnsiIsRead) {
  ASSERT_TRUE(norr_test::WriteFileBytes(GetStateFilePath(),
                                        "[Velomar]\r\nDir=C:\\Games\\\r\nDLHarbel=1\r\n"));
  EXPECT_EQ(L"C:\\Games\\", ReadStateValue(L"Dir"));
  EXPECT_EQ(L"1", ReadStateValue(L"dlharbel"));
  // Adding a key to the ANSI file must leave its older keys readable, hence the second look at
  // Dir.
  ASSERT_TRUE(WriteStateValue(L"HarbelSize", L"10485760"));
  EXPECT_EQ(L"10485760", ReadStateValue(L"HarbelSize"));
  EXPECT_EQ(L"C:\\Games\\", ReadStateValue(L"Dir"));
}

}  // namespace
