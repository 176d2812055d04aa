// The security suite's data directory: "dpath.ini" beside the program names it, and at most
// one missing folder level is created for it.
#include "partners/suite_locator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
  // comparison a missing path would pass as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns the folder without a trailing backslash, the form ResolveSuiteDataDirectory is given and
// expected to return. The process id keeps test programs running at the same time apart.
std::wstring FreshProgramDir(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"norr-suite-" + name + L"-" +
                           std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

void WriteDataPath(const std::wstring& programDir, const std::wstring& dataPath) {
  // The call creates dpath.ini when it is missing. The full path matters, because a bare file name
  // would be looked for in the Windows directory.
  WritePrivateProfileStringW(L"main", L"datapath", dataPath.c_str(),
                             (programDir + L"\\dpath.ini").c_str());
}

// Either the named folder is usable or the program folder is the answer. All cases share one
// program folder and run in order, so a folder made by one case is still there for the next.
TEST(SuiteLocator, DataDirectoryComesFromDpathIni) {
  const std::wstring programDir = FreshProgramDir(L"program");
  const std::wstring existing = programDir + L"\\existing";
  CreateDirectoryW(existing.c_str(), nullptr);
  const std::wstring file = programDir + L"\\file";
  // Leaves an empty file behind; closing the handle at once keeps it from being locked during the
  // cases.
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

  const struct {
    const wchar_t* name;
    std::wstring dataPath;  // empty: no dpath.ini
    std::wstring expected;
  } cases[] = {
      {L"no ini: the program folder", L"", programDir},
      {L"existing folder", existing, existing},
      {L"one missing level is created", programDir + L"\\data", programDir + L"\\data"},
      {L"two missing levels: nothing created", programDir + L"\\a\\b", programDir},
      {L"a file is no folder", file, programDir},
      // Only full local paths: nothing is created relative to where the program started, and
      // no network share is contacted.
      {L"relative", L"norr-relative-data", programDir},
      {L"drive-relative", L"C:norr-drive-relative", programDir},
      {L"UNC share", L"\\\\127.0.0.1\\norr-share\\data", programDir},
      {L"device path", L"\\\\?\\" + programDir + L"\\device", programDir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file, so that an empty dataPath really means that there is no
    // dpath.ini.
    DeleteFileW((programDir + L"\\dpath.ini").c_str());
    if (!c.dataPath.empty()) WriteDataPath(programDir, c.dataPath);
    EXPECT_EQ(c.expected, ResolveSuiteDataDirectory(programDir));
    // Holds for both outcomes: a folder that was returned must exist, whether it was found,
    // created or fallen back to.
    EXPECT_TRUE(IsDirectory(c.expected));
  }
  // For "a\b" not even the first level may be left behind.
  EXPECT_FALSE(IsDirectory(programDir + L"\\a"));
  // This and the next check resolve against the current directory, which is where a folder made
  // from a relative path would have landed.
  EXPECT_FALSE(IsDirectory(L"norr-relative-data"));
  EXPECT_FALSE(IsDirectory(L"C:norr-drive-relative"));
  EXPECT_FALSE(IsDirectory(programDir + L"\\device"));
}

TEST(SuiteLocator, LocatesTheProgramAndPlatformFolders) {
  // The null module handle stands for the test program itself, which is why moduleDir and
  // programDir must come out equal below.
  LocateSuitePaths(GetModuleHandleW(nullptr));
  const SuitePathTable& paths = GetSuiteLocatorState().paths;
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  const std::wstring programPath = program;
  EXPECT_EQ(programPath.substr(0, programPath.find_last_of(L'\\')), paths.programDir);
  EXPECT_EQ(paths.programDir, paths.moduleDir);
  EXPECT_EQ(paths.programDir, paths.dataDir);  // no dpath.ini beside the test
  EXPECT_FALSE(paths.systemDir.empty());
  EXPECT_EQ(paths.systemDir + L"\\drivers", paths.driversDir);
  EXPECT_FALSE(paths.windowsDir.empty());
}

// Works on the machine-wide registry branch, so creating the key normally needs administrator
// rights; without them the ASSERT ends the test.
TEST(SuiteLocator, SuiteFolderFromItsRegistrationElseBesideTheProgram) {
  const wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vovovire.exe";
  // Removes a leftover registration first, since the fallback shows only when the key is absent.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
  LocateSuitePaths(GetModuleHandleW(nullptr));
  const SuitePathTable& paths = GetSuiteLocatorState().paths;
  // The fallback is plain text joined to the module folder; the ".." is not resolved.
  EXPECT_EQ(paths.moduleDir + L"\\..", paths.suiteDir) << "not registered";

  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE,
                                           nullptr, &key, nullptr));
  // The test never creates this folder: the registered text is expected back as it stands.
  const std::wstring registered = L"C:\\norr-suite-test";
  // The size of a REG_SZ value is in bytes and includes the terminating null: 18 characters make
  // (18 + 1) * 2 = 38.
  RegSetValueExW(key, L"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(registered.c_str()),
                 static_cast<DWORD>((registered.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  // The earlier result was computed before the key existed, so the paths have to be located again.
  LocateSuitePaths(GetModuleHandleW(nullptr));
  EXPECT_EQ(registered, GetSuiteLocatorState().paths.suiteDir);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
}

}  // namespace
