// ComputeFileMd5 on real files: whole up to 50 MiB, the tail beyond.
#include "digest/file_md5.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "digest/md5.h"

namespace norr {
namespace {

// The tests share one path within a process, and the process id in the name keeps parallel runs
// apart. Deleting the file after each test matters, because the missing-file test expects to start
// without it.
class FileMd5Test : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    m_path = std::wstring(dir) + L"norr-md5-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
  }
  void TearDown() override { DeleteFileW(m_path.c_str()); }

  // Bytes whose position is visible in the digest: a shifted window gives another digest.
  static std::vector<uint8_t> Pattern(size_t nBytes) {
    std::vector<uint8_t> data(nBytes);
    for (size_t i = 0; i < nBytes; ++i) data[i] = static_cast<uint8_t>((i * 131) ^ (i >> 13));
    return data;
  }
  void WriteFile(const std::vector<uint8_t>& data) {
    // CREATE_ALWAYS replaces earlier content, so a test can call this twice and the second file
    // keeps nothing of the first.
    HANDLE h = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed assertion here leaves this helper but not the calling test, which then goes on to
    // its own checks.
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD dwWritten = 0;
    // The global qualifier is required, since the member function of the same name hides the
    // Windows one.
    ASSERT_TRUE(::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &dwWritten, nullptr));
    // The handle was opened without sharing, so it must be closed before ComputeFileMd5 can open
    // the file.
    CloseHandle(h);
  }
  static std::string Hex(const uint8_t* p, size_t n) {
    uint8_t digest[16];
    Md5Digest(p, n, digest);
    return HexDigest(digest, 16);
  }

  std::wstring m_path;
};

TEST_F(FileMd5Test, WindowEdges) {
  // Exactly the window: hashed whole. One byte more: the first byte is left out.
  std::vector<uint8_t> data = Pattern(static_cast<size_t>(kMd5WindowBytes) + 1);
  WriteFile(std::vector<uint8_t>(data.begin(), data.end() - 1));
  uint8_t digest[16];
  ASSERT_TRUE(ComputeFileMd5(m_path.c_str(), digest));
  EXPECT_EQ(Hex(data.data(), kMd5WindowBytes), HexDigest(digest, 16));

  WriteFile(data);
  ASSERT_TRUE(ComputeFileMd5(m_path.c_str(), digest));
  // Skipping the first byte leaves exactly kMd5WindowBytes, the tail that the longer file is
  // hashed over.
  EXPECT_EQ(Hex(data.data() + 1, kMd5WindowBytes), HexDigest(digest, 16));
}

TEST_F(FileMd5Test, SmallFileAndSharedReaders) {
  WriteFile(Pattern(3000));
  // Another reader holding the file open does not stop the check.
  HANDLE hOther = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  uint8_t digest[16];
  EXPECT_TRUE(ComputeFileMd5(m_path.c_str(), digest));
  CloseHandle(hOther);
  EXPECT_EQ(Hex(Pattern(3000).data(), 3000), HexDigest(digest, 16));
}

TEST_F(FileMd5Test, MissingAndEmptyFiles) {
  uint8_t digest[16];
  // The filler shows whether the call wrote to the buffer: a missing file turns it into zeros,
  // while an empty file leaves it as it was.
  memset(digest, 0xAB, sizeof(digest));
  EXPECT_FALSE(ComputeFileMd5(m_path.c_str(), digest));  // missing: zeros
  EXPECT_EQ(std::string(32, '0'), HexDigest(digest, 16));

  WriteFile(std::vector<uint8_t>());
  // Filled again because the call above zeroed the buffer.
  memset(digest, 0xAB, sizeof(digest));
  EXPECT_FALSE(ComputeFileMd5(m_path.c_str(), digest));  // empty: refused, untouched
  // The replace swaps out all sixteen characters, so the expected text is "ab" sixteen times, one
  // for each 0xAB byte.
  EXPECT_EQ(std::string(16, 'a').replace(0, 16, "abababababababab") + "abababababababab",
            HexDigest(digest, 16));
}

// The writer shares nothing, so opening the file for the hash fails and the call returns false
// rather than a digest of half-written data.
TEST_F(FileMd5Test, FileLockedByAWriterIsNotHashed) {
  WriteFile(Pattern(100));
  HANDLE hWriter =
      CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, hWriter);
  uint8_t digest[16] = {};
  EXPECT_FALSE(ComputeFileMd5(m_path.c_str(), digest));
  CloseHandle(hWriter);
}

}  // namespace
}  // namespace norr
