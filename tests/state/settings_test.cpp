// The typed accessors on a real state file, and the directory routines on the real file
// system.
#include <gtest/gtest.h>
#include <windows.h>

#include "state/save_directory.h"
#include "state/settings.h"
#include "state/state_file.h"
#include "test_server_client.h"

namespace {

// Every test starts and ends without a state file, since whether the file exists decides if
// writers store anything and if readers use the caller's default.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = norr_test::UseScratchTempDir(L"settings");
    DeleteFileW(GetStateFilePath().c_str());
  }
  void TearDown() override { DeleteFileW(GetStateFilePath().c_str()); }

  // Writes a file as another copy of the program might have left it.
  void WriteRawStateFile(const char* text) {
    HANDLE h = CreateFileW(GetStateFilePath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           0, nullptr);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    // Writes the bytes alone, without the terminating null; CREATE_ALWAYS has already discarded
    // any earlier content.
    WriteFile(h, text, static_cast<DWORD>(strlen(text)), &n, nullptr);
    CloseHandle(h);
  }

  std::wstring m_dir;
};

// The Save functions do not create the file. LoadDlHarbel(false) shows it: the 1 saved above is
// not seen and the caller's default comes back.
TEST_F(SettingsTest, WritersDoNothingAndReadersGiveDefaultsWithoutTheFile) {
  SaveDir(L"D:\\x\\");
  SaveHarbelDownLoad(1);
  SaveDlHarbel(1);
  SaveHarbelSize(5);
  SaveQuitFlag(L"2");
  EXPECT_FALSE(StateFileExists());
  EXPECT_EQ(L"", LoadDir());
  EXPECT_TRUE(LoadHarbelDownLoad(true));
  EXPECT_FALSE(LoadDlHarbel(false));
  EXPECT_EQ(kDefaultHarbelSize, LoadHarbelSize());
  std::wstring flag = L"none";
  EXPECT_FALSE(LoadQuitFlag(&flag));
  // A failed read leaves the caller's text as it was.
  EXPECT_EQ(L"none", flag);
}

TEST_F(SettingsTest, KeysRoundTripIncludingSizesOfFourGibibytesAndMore) {
  // Creates the file; without this call the writers below would store nothing.
  ResetStateFile();
  SaveDir(L"D:\\游戏\\");
  SaveHarbelDownLoad(1);
  SaveDlHarbel(0);
  SaveHarbelSize(6442450944ull);
  EXPECT_EQ(L"D:\\游戏\\", LoadDir());
  // The default passed is the opposite of the stored value, so only a real read can give true.
  EXPECT_TRUE(LoadHarbelDownLoad(false));
  EXPECT_FALSE(LoadDlHarbel(true));  // the file exists: its value, not the default
  EXPECT_EQ(6442450944ull, LoadHarbelSize());
  EXPECT_EQ(L"6442450944", ReadStateValue(L"HarbelSize"));
  // The first size beyond a signed 32-bit number, which would turn negative if it were narrowed on
  // the way.
  SaveHarbelSize(2147483648ull);
  EXPECT_EQ(2147483648ull, LoadHarbelSize());
}

TEST_F(SettingsTest, DlHarbelReadsTheSameWhicheverWayItsKeyIsSpelled) {
  for (const char* text : {"[Velomar]\r\nDLHarbel=1\r\n", "[Velomar]\r\nDlHarbel=1\r\n"}) {
    WriteRawStateFile(text);
    EXPECT_TRUE(LoadDlHarbel(false)) << text;
  }
  // Both values are present but not valid: a negative size reads as the default, and 3 is not a
  // quit answer.
  WriteRawStateFile("[Velomar]\r\nHarbelSize=-2147483648\r\nDownLoaderQuitFlag=3\r\n");
  EXPECT_EQ(kDefaultHarbelSize, LoadHarbelSize());  // an old wrapped value
  std::wstring flag;
  EXPECT_FALSE(LoadQuitFlag(&flag));
}

TEST_F(SettingsTest, FreshStartResetKeepsOnlyTheQuitAnswerAndTheSpeedLimit) {
  ResetStateFile();
  SaveDir(L"D:\\g\\");
  SaveQuitFlag(L"2");
  SaveDlHarbel(1);
  SaveSpeedLimit(524288);
  ResetStateFileKeepingQuitFlag();
  std::wstring flag;
  ASSERT_TRUE(LoadQuitFlag(&flag));
  EXPECT_EQ(L"2", flag);
  EXPECT_EQ(524288u, LoadSpeedLimit());
  EXPECT_EQ(L"", LoadDir());
  EXPECT_FALSE(LoadDlHarbel(true));

  WriteRawStateFile("[Velomar]\r\nDownLoaderQuitFlag=x\r\nSpeedLimit=1000\r\n");
  ResetStateFileKeepingQuitFlag();
  EXPECT_TRUE(StateFileExists());
  EXPECT_FALSE(LoadQuitFlag(&flag));
  EXPECT_EQ(0u, LoadSpeedLimit());
  EXPECT_EQ(L"", ReadStateValue(L"SpeedLimit")) << "no limit, nothing written";
}

TEST_F(SettingsTest, ParentDirectoriesOnTheRealFileSystem) {
  ISaveDirPlatform& platform = GetSaveDirPlatform();
  const std::wstring base = m_dir + L"ensure\\";
  ASSERT_TRUE(EnsureParentDirectories(platform, base + L"a\\b\\file.exe"));
  // If the innermost folder exists, its parents do too; the next line makes sure that no folder
  // was made under the file's name.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((base + L"a\\b").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((base + L"a\\b\\file.exe").c_str()));
  EXPECT_TRUE(EnsureParentDirectories(platform, base + L"a\\b\\file.exe"));  // again: exists

  std::wstring longPath = base + L"c\\";
  // The filler is 261 less the start of the path and the 6 characters of "\f.exe", so the total is
  // 261 however long the scratch folder's path is.
  longPath += std::wstring(261 - longPath.size() - 6, L'x') + L"\\f.exe";
  ASSERT_EQ(261u, longPath.size());
  EXPECT_FALSE(EnsureParentDirectories(platform, longPath));
  // Not even the first missing level may be created for a refused path.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((base + L"c").c_str()));

  // Drives of the machine: C: is fixed and ready; a free-space query works on it.
  EXPECT_TRUE(PrepareTargetPath(platform, L"C:\\setup.exe"));
  EXPECT_FALSE(IsSpaceInsufficient(platform, L"C:", 1));
  // Assumes that the scratch folder is on a volume other than FAT.
  EXPECT_FALSE(IsFatVolume(platform, m_dir));
  // Asks for one byte, so a single fixed drive with some space left is enough.
  EXPECT_FALSE(ChooseBestDrive(platform, 1, L"setup.exe").empty());
}

}  // namespace
