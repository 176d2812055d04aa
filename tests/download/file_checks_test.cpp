// The completion checks on real files: the digest window's edges in either letter case, files
// that cannot be hashed, and the size test against the configuration.
#include "download/file_checks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "config/downloader_config.h"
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

// Gives the 32-character wide text that VerifyFileMd5 expects. Hex digits are plain ASCII, so
// widening them one by one loses nothing.
std::wstring Md5Text(const char* pData, size_t nBytes) {
  uint8_t digest[16];
  Md5Digest(pData, nBytes, digest);
  const std::string hex = HexDigest(digest, 16);
  return std::wstring(hex.begin(), hex.end());
}

std::wstring Upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), ::towupper);
  return text;
}

class FileChecksTest : public testing::Test {
 protected:
  void SetUp() override { m_dir = MakeScratchDir(L"file_checks"); }
  // No separator is added, so the name is joined to m_dir exactly as MakeScratchDir returned it.
  std::wstring Path(const wchar_t* name) const { return m_dir + name; }

  std::wstring m_dir;
};

// A file of exactly the window size is hashed whole. With one byte more, the hash covers the last
// kMd5WindowBytes bytes, so the digest of the whole file and the digest of its first window must
// both be refused.
TEST_F(FileChecksTest, DigestOverTheWindowEdgesInEitherCase) {
  const std::string data = Pattern(static_cast<size_t>(kMd5WindowBytes) + 1);
  const std::wstring exact = Path(L"exact.bin");
  const std::wstring over = Path(L"over.bin");
  ASSERT_TRUE(WriteFileBytes(exact, data.substr(0, static_cast<size_t>(kMd5WindowBytes))));
  ASSERT_TRUE(WriteFileBytes(over, data));

  const std::wstring whole = Md5Text(data.data(), static_cast<size_t>(kMd5WindowBytes));
  // Starts at byte 1, which is where the window begins in the longer file.
  const std::wstring tail = Md5Text(data.data() + 1, static_cast<size_t>(kMd5WindowBytes));
  const std::wstring all = Md5Text(data.data(), data.size());
  const struct {
    const std::wstring* path;
    std::wstring md5;
    bool passes;
  } cases[] = {
      {&exact, whole, true},  {&exact, Upper(whole), true}, {&exact, tail, false},
      {&over, tail, true},    {&over, Upper(tail), true},   {&over, all, false},
      {&over, whole, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.passes, VerifyFileMd5(c.md5, c.path->c_str())) << *c.path << L" " << c.md5;
}

TEST_F(FileChecksTest, FileThatCannotBeHashedFails) {
  // The text form of an all-zero digest. If the result of the hash call were ignored, a zeroed
  // buffer would match this text and a missing file would pass.
  const std::wstring zeros(32, L'0');
  const std::wstring missing = Path(L"missing.bin");
  const std::wstring empty = Path(L"empty.bin");
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  // Neither passes for the digest of sixteen zero bytes, which is what a failed hash leaves.
  EXPECT_FALSE(VerifyFileMd5(zeros, missing.c_str()));
  EXPECT_FALSE(VerifyFileMd5(zeros, empty.c_str()));

  const std::wstring locked = Path(L"locked.bin");
  const std::string data = Pattern(5000);
  ASSERT_TRUE(WriteFileBytes(locked, data));
  const std::wstring right = Md5Text(data.data(), data.size());
  // Share mode 0 refuses other opens while this handle lives, so the hash cannot read the file.
  HANDLE hWriter =
      CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, hWriter);
  // The expected digest is correct, so the lock alone causes the failure; the same call passes
  // once the handle is closed.
  EXPECT_FALSE(VerifyFileMd5(right, locked.c_str()));
  CloseHandle(hWriter);
  EXPECT_TRUE(VerifyFileMd5(right, locked.c_str()));
}

// GetFileSize64 returns 0 for missing files, empty files and directories alike, so 0 cannot be
// taken as a real size.
TEST_F(FileChecksTest, SizeOfExistingNonEmptyFiles) {
  const std::wstring file = Path(L"sized.bin");
  const std::wstring empty = Path(L"empty.bin");
  const std::wstring missing = Path(L"missing.bin");
  ASSERT_TRUE(WriteFileBytes(file, Pattern(4097)));
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  EXPECT_EQ(4097u, GetFileSize64(file.c_str()));
  EXPECT_EQ(0u, GetFileSize64(missing.c_str()));
  EXPECT_EQ(0u, GetFileSize64(m_dir.c_str()));  // a directory is no file

  // An expected size of 0 never passes, not even for an empty or missing file whose reported size
  // is also 0. Plain equality would accept both of those rows.
  const struct {
    const std::wstring* path;
    uint64_t expected;
    bool passes;
  } cases[] = {
      {&file, 4097, true}, {&file, 4096, false}, {&file, 0, false},
      {&empty, 0, false},  {&missing, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.passes, HasFileSize(c.path->c_str(), c.expected)) << *c.path << " " << c.expected;
}

TEST_F(FileChecksTest, SizeTestUsesTheConfiguredGameSize) {
  norr_test::UseScratchTempDir(L"file_checks_config");
  CDownloaderConfig& config = GetDownloaderConfig();
  ASSERT_TRUE(WriteFileBytes(config.GetConfigFilePath(),
                             "[GameConfig]\r\nGameName=G\r\nGameSize=4097\r\n"
                             "GameDownloadLink=http://127.0.0.1/g.exe\r\n"
                             "[DownLoader]\r\nNewVersion=1\r\n"));
  // VerifyFileSize takes only a path and compares with the loaded GameSize, so the configuration
  // has to be written and parsed before the checks below.
  ASSERT_TRUE(config.ParseConfigFile());
  const std::wstring right = Path(L"right.bin");
  const std::wstring wrong = Path(L"wrong.bin");
  ASSERT_TRUE(WriteFileBytes(right, Pattern(4097)));
  // One byte over the configured 4097 is enough to be refused.
  ASSERT_TRUE(WriteFileBytes(wrong, Pattern(4098)));
  EXPECT_TRUE(VerifyFileSize(right.c_str()));
  EXPECT_FALSE(VerifyFileSize(wrong.c_str()));
}

}  // namespace
}  // namespace norr
