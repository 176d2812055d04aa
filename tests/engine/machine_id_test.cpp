// The machine-id binding: one library round trip per process once it answered, a retry after
// every failure, no library file left behind, and our library's identifier itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "engine/machine_id.h"
#include "tests/engine/test_paths.h"

namespace {

constexpr WORD kFailingLibraryId = 1211;
constexpr WORD kOurLibraryId = 1212;

// The fixture library notes each GetCIDW call in the file named by NORR_FIXTURE_LOG.
class MachineIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"NORR_FIXTURE_LOG", m_strLog.c_str());
    DeleteFileW(m_strLog.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"NORR_FIXTURE_LOG", nullptr);
    DeleteFileW(m_strLog.c_str());
    DeleteFileW(m_strPath.c_str());
  }
  size_t LibraryCalls() const { return ReadFileBytes(m_strLog).size() / 8; }

  std::wstring m_strPath = TempTestPath(L"Norrverify.dll");
  std::wstring m_strLog = TempTestPath(L"getcid.log");
};

TEST_F(MachineIdTest, AsksTheLibraryOnceAndThenUsesTheCache) {
  CMachineIdCache cache(m_strPath);
  std::wstring id;
  ASSERT_TRUE(cache.GetMachineId(&id));
  EXPECT_EQ(L"FIXTURE-ID-42", id);
  EXPECT_FALSE(FileExists(m_strPath));
  EXPECT_EQ(nullptr, GetModuleHandleW(m_strPath.c_str()));

  id.clear();
  ASSERT_TRUE(cache.GetMachineId(&id));
  EXPECT_EQ(L"FIXTURE-ID-42", id);
  EXPECT_EQ(1u, LibraryCalls());
  EXPECT_FALSE(FileExists(m_strPath));
}

TEST_F(MachineIdTest, FailingLibraryIsAskedAgainAndLeavesNoFile) {
  CMachineIdCache cache(m_strPath, kFailingLibraryId);
  for (size_t call = 1; call <= 2; ++call) {
    std::wstring id = L"stale";
    EXPECT_FALSE(cache.GetMachineId(&id));
    EXPECT_EQ(L"", id);
    EXPECT_EQ(call, LibraryCalls());
    EXPECT_FALSE(FileExists(m_strPath));
  }
}

TEST_F(MachineIdTest, MissingOrDamagedLibraryGivesFalse) {
  const WORD ids[] = {999, 1400 /* text, not a library */};
  for (WORD resourceId : ids) {
    CMachineIdCache cache(m_strPath, resourceId);
    std::wstring id;
    EXPECT_FALSE(cache.GetMachineId(&id)) << resourceId;
    EXPECT_TRUE(id.empty());
    EXPECT_FALSE(FileExists(m_strPath));
  }
}

// First calls from two threads at once: one library round trip, the same answer for both.
TEST_F(MachineIdTest, ConcurrentFirstCallsShareOneRoundTrip) {
  CMachineIdCache cache(m_strPath);
  std::wstring first, second;
  bool firstOk = false, secondOk = false;
  std::thread other([&] { secondOk = cache.GetMachineId(&second); });
  firstOk = cache.GetMachineId(&first);
  other.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  EXPECT_EQ(L"FIXTURE-ID-42", first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(1u, LibraryCalls());
  EXPECT_FALSE(FileExists(m_strPath));
}

// Our library: a 32-digit identifier, the same in another process.
TEST_F(MachineIdTest, OurIdentifierIsStableAcrossProcesses) {
  CMachineIdCache cache(m_strPath, kOurLibraryId);
  std::wstring id;
  ASSERT_TRUE(cache.GetMachineId(&id));
  EXPECT_EQ(32u, id.size());
  EXPECT_EQ(std::wstring::npos, id.find_first_not_of(L"0123456789ABCDEF"));

  for (int run = 0; run < 2; ++run) {
    const std::wstring out = TempTestPath(L"child_id.txt");
    const std::wstring childLibrary = TempTestPath(L"child_Norrverify.dll");
    ASSERT_EQ(0, RunProcess(BuildTreePath(NORR_CHILD_PATH),
                            L"machineid \"" + childLibrary + L"\" 1212 \"" + out + L"\""));
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    DeleteFileW(out.c_str());
    EXPECT_EQ(id, std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                               bytes.size() / sizeof(wchar_t)));
    EXPECT_FALSE(FileExists(childLibrary));
  }
}

// The export's contract, called directly: the caller's buffer is never overrun.
TEST(GetCIDW, RefusesSmallBuffersAndFillsLargeOnes) {
  HMODULE library = LoadLibraryW(BuildTreePath(NORR_MACHINEID_DLL_PATH).c_str());
  ASSERT_NE(nullptr, library);
  auto getCid = reinterpret_cast<int(WINAPI*)(wchar_t*, int)>(
      reinterpret_cast<void*>(GetProcAddress(library, "GetCIDW")));
  ASSERT_NE(nullptr, getCid);

  wchar_t buffer[100];
  wmemset(buffer, L'#', 100);
  ASSERT_NE(0, getCid(buffer, 100));
  const std::wstring first = buffer;
  EXPECT_EQ(32u, first.size());
  EXPECT_EQ(L'#', buffer[33]);

  wchar_t again[100] = {};
  ASSERT_NE(0, getCid(again, 100));
  EXPECT_EQ(first, again);

  wchar_t small[40];
  wmemset(small, L'#', 40);
  EXPECT_EQ(0, getCid(small, 32));  // no room for the terminator
  EXPECT_EQ(L'#', small[0]);
  EXPECT_EQ(0, getCid(nullptr, 100));
  EXPECT_EQ(0, getCid(small, 0));
  FreeLibrary(library);
}

}  // namespace
