// The installer check the window runs (resume, Start, completion) on real files: the digest
// window's edges in either letter case, files that cannot be hashed, and the size test.
#include "download/file_checks.h"
#include "download/installer_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "test_server_client.h"

namespace norr {
namespace {

using norr_test::MakeScratchDir;
using norr_test::WriteFileBytes;

// Bytes whose position shows in the digest, so a shifted window gives another digest.
std::string Pattern(size_t nBytes) {
  std::string data(nBytes, '\0');
  // The product repeats every 256 bytes, so the shifted term is mixed in to change the pattern
  // from one 8192-byte block to the next.
  for (size_t i = 0; i < nBytes; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 13));
  return data;
}

std::string Md5Text(const char* pData, size_t nBytes) {
  uint8_t digest[16];
  Md5Digest(pData, nBytes, digest);
  return HexDigest(digest, 16);
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  return text;
}

// The check as the window asks for it: size and "GameMd5".
InstallerVerdict Check(const std::wstring& path, uint64_t nExpected, const std::string& md5) {
  InstallerCheckJob job;
  job.path = path;
  job.nExpectedSize = nExpected;
  job.gameMd5 = md5;
  return RunInstallerCheck(job, nullptr).verdict;
}

class FileChecksTest : public testing::Test {
 protected:
  void SetUp() override { m_dir = MakeScratchDir(L"file_checks"); }
  // No separator is added, so the name is joined to m_dir exactly as MakeScratchDir returned it.
  std::wstring Path(const wchar_t* name) const { return m_dir + name; }

  std::wstring m_dir;
};

TEST_F(FileChecksTest, DigestOverTheWindowEdgesInEitherCase) {
  const uint64_t nWindow = kMd5WindowBytes;
  const std::string data = Pattern(static_cast<size_t>(nWindow) + 1);
  const std::wstring exact = Path(L"exact.bin");
  const std::wstring over = Path(L"over.bin");
  ASSERT_TRUE(WriteFileBytes(exact, data.substr(0, static_cast<size_t>(nWindow))));
  ASSERT_TRUE(WriteFileBytes(over, data));

  const std::string whole = Md5Text(data.data(), static_cast<size_t>(nWindow));
  const std::string tail = Md5Text(data.data() + 1, static_cast<size_t>(nWindow));
  const std::string all = Md5Text(data.data(), data.size());
  const struct {
    const std::wstring* path;
    uint64_t size;
    std::string md5;
    bool passes;
  } cases[] = {
      {&exact, nWindow, whole, true},  {&exact, nWindow, Upper(whole), true},
      {&exact, nWindow, tail, false},  {&over, nWindow + 1, tail, true},
      {&over, nWindow + 1, Upper(tail), true}, {&over, nWindow + 1, all, false},
      {&over, nWindow + 1, whole, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.passes ? InstallerVerdict::kGood : InstallerVerdict::kWrong,
              Check(*c.path, c.size, c.md5))
        << *c.path << " " << c.md5;
  }
}

TEST_F(FileChecksTest, FileThatCannotBeHashedFails) {
  const std::string zeros(32, '0');
  const std::wstring missing = Path(L"missing.bin");
  const std::wstring empty = Path(L"empty.bin");
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  // Neither passes for the digest of sixteen zero bytes, which is what a failed hash leaves.
  EXPECT_EQ(InstallerVerdict::kWrong, Check(missing, 0, zeros));
  EXPECT_EQ(InstallerVerdict::kWrong, Check(empty, 0, zeros));

  const std::wstring locked = Path(L"locked.bin");
  const std::string data = Pattern(5000);
  ASSERT_TRUE(WriteFileBytes(locked, data));
  const std::string right = Md5Text(data.data(), data.size());
  HANDLE hWriter =
      CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, hWriter);
  EXPECT_NE(InstallerVerdict::kGood, Check(locked, data.size(), right));
  CloseHandle(hWriter);
  EXPECT_EQ(InstallerVerdict::kGood, Check(locked, data.size(), right));
}

TEST_F(FileChecksTest, SizeOfExistingNonEmptyFiles) {
  const std::wstring file = Path(L"sized.bin");
  const std::wstring empty = Path(L"empty.bin");
  const std::wstring missing = Path(L"missing.bin");
  ASSERT_TRUE(WriteFileBytes(file, Pattern(4097)));
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  EXPECT_EQ(4097u, GetFileSize64(file.c_str()));
  EXPECT_EQ(0u, GetFileSize64(missing.c_str()));
  EXPECT_EQ(0u, GetFileSize64(m_dir.c_str()));  // a directory is no file

  // Without a published digest the size alone decides.
  const struct {
    const std::wstring* path;
    uint64_t expected;
    bool passes;
  } cases[] = {
      {&file, 4097, true}, {&file, 4096, false}, {&file, 4098, false}, {&file, 0, false},
      {&empty, 0, false},  {&missing, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.passes ? InstallerVerdict::kGood : InstallerVerdict::kWrong,
              Check(*c.path, c.expected, std::string()))
        << *c.path << " " << c.expected;
  }
}

}  // namespace
}  // namespace norr
