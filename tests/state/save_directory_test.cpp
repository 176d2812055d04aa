// The save-directory decisions over an arranged machine: drives, volumes, free space, the
// security suite's registration and which directories exist.
#include "state/save_directory.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

class FakePlatform : public ISaveDirPlatform {
 public:
  struct Drive {
    unsigned kind = kDriveFixed;
    std::wstring fs = L"NTFS";
    uint64_t free = 0;
    bool ready = true;
    bool readOnly = false;
  };
  std::map<wchar_t, Drive> drives;
  std::set<std::wstring> dirs;  // existing paths
  std::vector<std::wstring> created;
  std::vector<std::wstring> privateDirs;
  std::set<std::wstring> othersOwn;  // existing folders whose rights cannot be set
  std::map<std::wstring, std::wstring> appPaths;
  std::vector<std::wstring> probed;  // directories a write was tried in

  uint32_t GetLogicalDriveMask() override {
    uint32_t mask = 0;
    for (const auto& d : drives) mask |= 1u << (d.first - L'A');
    return mask;
  }
  unsigned GetDriveKind(const std::wstring& drive) override { return DriveOf(drive)->kind; }
  bool PathExists(const std::wstring& path) override {
    if (path.size() <= 3 && path.size() >= 2 && path[1] == L':')
      return drives.count(path[0]) && drives[path[0]].ready;
    return dirs.count(path) != 0;
  }
  bool CreateOneDirectory(const std::wstring& path) override {
    if (path.size() < 2 || !drives.count(path[0]) || !drives[path[0]].ready) return false;
    if (path.size() == 2) return true;  // the drive itself
    created.push_back(path);
    dirs.insert(path);
    return true;
  }
  bool CreatePrivateDirectory(const std::wstring& path) override {
    privateDirs.push_back(path);
    return CreateOneDirectory(path);
  }
  bool MakeDirectoryPrivate(const std::wstring& path) override {
    privateDirs.push_back(path);
    return !othersOwn.count(path);
  }
  bool IsRoot(const std::wstring& path) override {
    return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
  }
  bool GetFileSystemName(const std::wstring& root, std::wstring* pName) override {
    *pName = DriveOf(root)->fs;
    return true;
  }
  bool GetFreeBytes(const std::wstring& path, uint64_t* pFree) override {
    *pFree = DriveOf(path)->free;
    return true;
  }
  bool CanWriteIn(const std::wstring& dir) override {
    probed.push_back(dir);
    return !DriveOf(dir)->readOnly;
  }
  bool ReadAppPath(const wchar_t* pszKey, std::wstring* pValue) override {
    auto it = appPaths.find(pszKey);
    if (it == appPaths.end()) return false;
    *pValue = it->second;
    return true;
  }

 private:
  // Only the first character counts, so "D:", "D:\" and any path below lead to the same drive. An
  // empty path is looked up under 0, which no test adds.
  Drive* DriveOf(const std::wstring& path) {
    // Answers for an unknown drive: no kind, no file system, no free space and not ready, so
    // callers need no null check.
    static Drive none{0, L"", 0, false, false};
    auto it = drives.find(path.empty() ? 0 : path[0]);
    return it == drives.end() ? &none : &it->second;
  }
};

// 2^30 bytes, so 4 * kGB is the 4294967296 of the FAT test.
const uint64_t kGB = 1073741824;

// All three drives have the same ample space, so only the file system name can change the verdict.
// "FAT" and "FAT32" are both limited. "exFAT" contains the same letters but must pass, so a plain
// search for "FAT" within the name would break the F: case.
TEST(SaveDirectoryTest, FatLimitIsFourGibibytesExactlyAndExFatIsNoFat) {
  FakePlatform p;
  p.drives[L'E'] = {kDriveFixed, L"FAT32", 100 * kGB};
  p.drives[L'F'] = {kDriveFixed, L"exFAT", 100 * kGB};
  p.drives[L'G'] = {kDriveFixed, L"FAT", 100 * kGB};
  p.dirs = {L"E:\\d", L"F:\\d", L"G:\\d"};
  EXPECT_EQ(DirVerdict::kAccept, CheckCandidateDirectory(p, L"E:\\d", 4294967296ull, L"s.exe"));
  EXPECT_EQ(DirVerdict::kFatLimit, CheckCandidateDirectory(p, L"E:\\d", 4294967297ull, L"s.exe"));
  EXPECT_EQ(DirVerdict::kFatLimit, CheckCandidateDirectory(p, L"G:\\d", 4294967297ull, L"s.exe"));
  EXPECT_EQ(DirVerdict::kAccept, CheckCandidateDirectory(p, L"F:\\d", 4294967297ull, L"s.exe"));
  EXPECT_STREQ(L"磁盘格式为FAT32，无法保存大于4GB的文件，请更换为NTFS格式分区！",
               DirVerdictMessage(DirVerdict::kFatLimit));
}

// The free space must exceed the size: with 1000 bytes free, 999 fit and 1000 do not.
TEST(SaveDirectoryTest, FreeSpaceEqualToTheSizeIsInsufficient) {
  FakePlatform p;
  p.drives[L'D'] = {kDriveFixed, L"NTFS", 1000};
  p.dirs = {L"D:\\g"};
  EXPECT_TRUE(IsSpaceInsufficient(p, L"D:\\g", 1000));
  EXPECT_FALSE(IsSpaceInsufficient(p, L"D:\\g", 999));
  // A folder that does not exist counts as lacking space, although its drive has 1000 bytes free
  // for the one asked; so does an empty path.
  EXPECT_TRUE(IsSpaceInsufficient(p, L"D:\\missing", 1));
  EXPECT_TRUE(IsSpaceInsufficient(p, L"", 1));
  EXPECT_EQ(DirVerdict::kNoSpace, CheckCandidateDirectory(p, L"D:\\g", 1000, L"s.exe"));
  EXPECT_STREQ(L"磁盘空间不足，请您重新选择目录!", DirVerdictMessage(DirVerdict::kNoSpace));
}

TEST(SaveDirectoryTest, BestDriveAmongFixedDrivesTiesToTheLowerLetter) {
  FakePlatform p;
  p.drives[L'A'] = {kDriveFixed, L"NTFS", 900 * kGB};
  p.drives[L'C'] = {kDriveFixed, L"NTFS", 10 * kGB};
  p.drives[L'D'] = {kDriveFixed, L"NTFS", 10 * kGB};
  p.drives[L'E'] = {2, L"NTFS", 500 * kGB};  // removable
  p.drives[L'F'] = {4, L"NTFS", 500 * kGB};  // network
  p.drives[L'G'] = {kDriveFixed, L"NTFS", 800 * kGB, false};  // no media
  EXPECT_EQ(L"C:", ChooseBestDrive(p, kGB, L"s.exe"));
  std::wstring dir;
  ASSERT_TRUE(ChooseDefaultDirectory(p, kGB, L"s.exe", &dir));
  EXPECT_EQ(L"C:\\Norrdownloads\\", dir);
  EXPECT_EQ(1u, p.dirs.count(L"C:\\Norrdownloads\\"));
  EXPECT_TRUE(p.created.size() == 1) << "only the default folder is created";
  EXPECT_EQ(std::vector<std::wstring>{L"C:\\Norrdownloads\\"}, p.privateDirs)
      << "so that nobody else may write in it";

  // A FAT drive with more room loses to NTFS when the file is over 4 GiB.
  p.drives[L'H'] = {kDriveFixed, L"FAT32", 700 * kGB};
  EXPECT_EQ(L"H:", ChooseBestDrive(p, kGB, L"s.exe"));
  EXPECT_EQ(L"C:", ChooseBestDrive(p, 5 * kGB, L"s.exe"));
}

TEST(SaveDirectoryTest, AnExistingDefaultFolderIsMadePrivateOrNotChosen) {
  for (bool bOthers : {false, true}) {
    FakePlatform p;
    p.drives[L'C'] = {kDriveFixed, L"NTFS", 10 * kGB};
    p.dirs = {L"C:\\Norrdownloads\\"};
    if (bOthers) p.othersOwn.insert(L"C:\\Norrdownloads\\");
    std::wstring dir;
    EXPECT_EQ(!bOthers, ChooseDefaultDirectory(p, kGB, L"s.exe", &dir)) << bOthers;
    EXPECT_EQ(bOthers ? L"" : L"C:\\Norrdownloads\\", dir) << bOthers;
    EXPECT_EQ(std::vector<std::wstring>{L"C:\\Norrdownloads\\"}, p.privateDirs) << bOthers;
    EXPECT_TRUE(p.created.empty()) << bOthers;
  }
}

// A failed choice returns false and does not write to the output, so the caller's earlier text
// survives.
TEST(SaveDirectoryTest, NoEligibleDriveLeavesTheDirectoryEmpty) {
  FakePlatform p;
  p.drives[L'E'] = {2, L"NTFS", 500 * kGB};
  EXPECT_EQ(L"", ChooseBestDrive(p, kGB, L"s.exe"));
  std::wstring dir = L"unchanged";
  EXPECT_FALSE(ChooseDefaultDirectory(p, kGB, L"s.exe", &dir));
  EXPECT_EQ(L"unchanged", dir);
  p.drives[L'C'] = {kDriveFixed, L"NTFS", kGB};  // exactly the size: not enough
  EXPECT_FALSE(ChooseDefaultDirectory(p, kGB, L"s.exe", &dir));
}

// A path is inside the suite when it equals the registered folder or continues it after a
// backslash. "SuiteDir2" merely begins with the same letters and stays outside, as does the parent
// folder.
TEST(SaveDirectoryTest, SecuritySuitePrefixRules) {
  FakePlatform p;
  p.drives[L'C'] = {kDriveFixed, L"NTFS", 100 * kGB};
  // Only the second key is registered at first, so the lookup must go on after finding nothing
  // under the first.
  p.appPaths[kSuiteAppPathKeys[1]] = L"C:\\Program Files\\SuiteDir";
  const struct {
    const wchar_t* path;
    bool outside;
  } cases[] = {
      {L"C:\\Program Files\\SuiteDir\\x", false},
      {L"C:\\Program Files\\SuiteDir", false},
      {L"C:\\Program Files\\SuiteDir2", true},
      {L"C:\\Program Files", true},
      {L"c:\\program files\\suitedir\\x", true},  // the comparison is exact
      {L"D:\\Games", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.outside, IsOutsideSecuritySuite(p, c.path)) << c.path;
  // Adds the other key; a path inside the folder of either registration is refused.
  p.appPaths[kSuiteAppPathKeys[0]] = L"C:\\Other";
  EXPECT_FALSE(IsOutsideSecuritySuite(p, L"C:\\Other "));  // equal once trimmed
  EXPECT_TRUE(IsOutsideSecuritySuite(p, L"C:\\Others"));
  // The folder exists on a writable drive with plenty of space, which leaves the suite rule as the
  // only reason for kNoRights.
  p.dirs = {L"C:\\Program Files\\SuiteDir\\x"};
  EXPECT_EQ(DirVerdict::kNoRights,
            CheckCandidateDirectory(p, L"C:\\Program Files\\SuiteDir\\x", 1, L"s.exe"));
}

TEST(SaveDirectoryTest, EnsureParentDirectoriesCreatesEveryParentButNotTheFile) {
  FakePlatform p;
  p.drives[L'D'] = {kDriveFixed, L"NTFS", kGB};
  EXPECT_TRUE(EnsureParentDirectories(p, L"D:\\a\\b\\file.exe"));
  // Outer folder first, because CreateOneDirectory makes a single level. The file name is not in
  // the list, and neither is "D:".
  EXPECT_EQ((std::vector<std::wstring>{L"D:\\a", L"D:\\a\\b"}), p.created);
  EXPECT_TRUE(EnsureParentDirectories(p, L"D:\\"));  // a root
  EXPECT_FALSE(EnsureParentDirectories(p, L""));
  EXPECT_FALSE(EnsureParentDirectories(p, L"file.exe"));  // no separator: nothing made

  // 3 characters for the drive, 255 for the folder and 6 for "\f.exe" make 264; the call below
  // cuts this to 261.
  std::wstring longPath = L"D:\\" + std::wstring(255, L'x') + L"\\f.exe";
  ASSERT_EQ(264u, longPath.size());
  p.created.clear();
  EXPECT_FALSE(EnsureParentDirectories(p, longPath.substr(0, 261)));
  // The length is judged before anything is created, so a refused path leaves no half-made tree.
  EXPECT_TRUE(p.created.empty());
  // 3 + 250 + 5 = 258 characters are still accepted.
  EXPECT_TRUE(EnsureParentDirectories(p, L"D:\\" + std::wstring(250, L'y') + L"\\f.ex"));
}

// The candidate, or else the picker's result, is checked; a refusal shows an error, and the answer
// 2 opens the picker again while any other tried here ends the loop.
TEST(SaveDirectoryTest, ChoiceLoopRetriesOnTwoAndGivesUpOtherwise) {
  FakePlatform p;
  p.drives[L'C'] = {kDriveFixed, L"NTFS", 10 * kGB};
  p.drives[L'D'] = {kDriveFixed, L"NTFS", 100};
  p.dirs = {L"C:\\good", L"D:\\full"};
  std::vector<std::wstring> picks = {L"D:\\full", L"C:\\good"};
  std::vector<std::wstring> errors;
  DirChoiceSteps steps;
  // Hands out the prepared picks one after another; with none left it returns false, as a
  // cancelled picker does.
  steps.browse = [&](std::wstring* out) {
    if (picks.empty()) return false;
    *out = picks.front();
    picks.erase(picks.begin());
    return true;
  };
  // Captured by reference, so the later assignment changes what showError returns without new
  // steps being built.
  int answer = 2;
  steps.showError = [&](const wchar_t* m) {
    errors.push_back(m);
    return answer;
  };
  std::wstring accepted;
  const std::wstring first = L"D:\\full\\";
  ASSERT_TRUE(RunDirectoryChoice(p, &first, kGB, L"s.exe", steps, &accepted));
  // The picked folder had no trailing backslash; the accepted one does.
  EXPECT_EQ(L"C:\\good\\", accepted);
  EXPECT_EQ(2u, errors.size());  // the first candidate and the first pick

  picks = {L"D:\\full"};
  // With 0 the first refusal ends the loop, and accepted must keep its old text.
  answer = 0;
  accepted = L"kept";
  // Without a first candidate the loop begins with the picker.
  EXPECT_FALSE(RunDirectoryChoice(p, nullptr, kGB, L"s.exe", steps, &accepted));
  EXPECT_EQ(L"kept", accepted);
  picks.clear();  // cancelled picker
  EXPECT_FALSE(RunDirectoryChoice(p, nullptr, kGB, L"s.exe", steps, &accepted));
}

TEST(SaveDirectoryTest, ExistingDirectoryWhereNothingCanBeWrittenIsRefusedWithTheRightsMessage) {
  FakePlatform p;
  p.drives[L'C'] = {kDriveFixed, L"NTFS", 100 * kGB};
  p.drives[L'R'] = {kDriveFixed, L"NTFS", 100 * kGB, true, true};  // read-only volume
  p.dirs = {L"C:\\Games", L"R:\\Games"};
  // C: and R: differ only in being writable, so the kNoRights below can come from nothing but the
  // write probe.
  EXPECT_EQ(DirVerdict::kAccept, CheckCandidateDirectory(p, L"C:\\Games", kGB, L"s.exe"));
  EXPECT_EQ(DirVerdict::kNoRights, CheckCandidateDirectory(p, L"R:\\Games", kGB, L"s.exe"));
  EXPECT_EQ(L"R:\\Games\\", p.probed.back()) << "the probe is made inside the directory";
  EXPECT_STREQ(L"所选目录没有读写权限，请您重新选择目录!", DirVerdictMessage(DirVerdict::kNoRights));
}

// The checks have an order: a missing directory comes first, then space, then rights. A drive that
// is both full and read-only therefore reports kDiskFull. Here a remainder equal to the free space
// still fits, unlike in IsSpaceInsufficient, where equality is already too little.
TEST(SaveDirectoryTest, LocalProblemOfARunningDownload) {
  const struct {
    const char* name;
    bool ready;
    bool readOnly;
    uint64_t free;
    uint64_t remaining;
    LocalProblem problem;
  } cases[] = {
      {"all well", true, false, 10 * kGB, kGB, LocalProblem::kNone},
      {"drive removed", false, false, 10 * kGB, kGB, LocalProblem::kDirectoryGone},
      {"disk full", true, false, 4096, kGB, LocalProblem::kDiskFull},
      {"full and read-only: the space is named", true, true, 0, kGB, LocalProblem::kDiskFull},
      {"read-only", true, true, 10 * kGB, kGB, LocalProblem::kNoRights},
      {"exactly the rest fits", true, false, kGB, kGB, LocalProblem::kNone},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    p.drives[L'E'] = {kDriveFixed, L"NTFS", c.free, c.ready, c.readOnly};
    // A removed drive takes its folders with it, so the folder is listed only for a ready one.
    if (c.ready) p.dirs = {L"E:\\Games\\"};
    EXPECT_EQ(c.problem, DiagnoseLocalProblem(p, L"E:\\Games\\", c.remaining)) << c.name;
  }
  FakePlatform p;
  p.drives[L'E'] = {kDriveFixed, L"NTFS", 10 * kGB};
  // The drive is present but the folder is not, which gives the same answer as a removed drive.
  // IsOnMissingDrive below tells the two apart.
  EXPECT_EQ(LocalProblem::kDirectoryGone, DiagnoseLocalProblem(p, L"E:\\Removed\\", kGB));
  EXPECT_EQ(LocalProblem::kDirectoryGone, DiagnoseLocalProblem(p, L"", kGB));
  EXPECT_TRUE(IsOnMissingDrive(p, L"F:\\Games\\"));
  EXPECT_FALSE(IsOnMissingDrive(p, L"E:\\Removed\\")) << "the drive is there";
  // An empty path names no drive, so it is not on a missing one, although DiagnoseLocalProblem
  // calls its directory gone.
  EXPECT_FALSE(IsOnMissingDrive(p, L""));
}

}  // namespace

// The engine keeps "<installer>.P2P.map" beside the installer and opens no path over 259
// characters: a folder where that name does not fit is refused before anything is made there.
TEST(SaveDirectoryTest, FolderWhereTheEnginesFilesDoNotFitIsRefusedUpFront) {
  const std::wstring dir = L"C:\\Games\\" + std::wstring(200, L'长');  // 209 characters
  const struct {
    const char* what;
    std::wstring dir;
    size_t nNameChars;  // the installer's name, ".exe" included
    DirVerdict verdict;
  } cases[] = {
      {"map name of 259 characters", dir, 259 - 210 - 8, DirVerdict::kAccept},
      {"map name of 260 characters", dir, 260 - 210 - 8, DirVerdict::kPathTooLong},
      {"separator given", dir + L"\\", 259 - 210 - 8, DirVerdict::kAccept},
      {"installer itself fits, its map does not", dir, 255 - 210, DirVerdict::kPathTooLong},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    p.drives[L'C'] = {kDriveFixed, L"NTFS", 100 * kGB};
    p.dirs = {L"C:\\Games", dir, dir + L"\\"};
    const std::wstring name = std::wstring(c.nNameChars - 4, L'a') + L".exe";
    EXPECT_EQ(c.verdict, CheckCandidateDirectory(p, c.dir, kGB, name)) << c.what;
    if (c.verdict == DirVerdict::kPathTooLong) {
      EXPECT_TRUE(p.created.empty() && p.probed.empty()) << c.what << ": nothing made or tried";
    }
  }
  EXPECT_STREQ(L"所选目录的路径太长，无法保存游戏文件，请您选择路径较短的目录!",
               DirVerdictMessage(DirVerdict::kPathTooLong));
}
