// ComputeFileMd5 on real files: whole up to 50 MiB, the tail beyond.
#include "digest/file_md5.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "digest/installer_digests.h"
#include "digest/md5.h"
#include "digest/sha256.h"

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

// One read of the file gives every digest the checks need, as each would on its own.
TEST_F(FileMd5Test, OnePassGivesTheDigestsOfSeparateReads) {
  const size_t kWindow = static_cast<size_t>(kMd5WindowBytes);
  const size_t sizes[] = {1, 3000, kWindow, kWindow + 1, kWindow + (5 << 20) + 17};
  const std::vector<uint8_t> all = Pattern(sizes[4]);
  for (size_t nSize : sizes) {
    WriteFile(std::vector<uint8_t>(all.begin(), all.begin() + nSize));
    const Md5Range window = GetMd5Range(nSize);
    uint8_t sha[32];
    Sha256Digest(all.data(), nSize, sha);
    for (int nAsk = 1; nAsk <= 3; ++nAsk) {
      DigestRequest request;
      request.bMd5 = (nAsk & 1) != 0;
      request.bSha256 = (nAsk & 2) != 0;
      HANDLE h = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, h);
      ReadProgress progress;
      const InstallerDigests digests = ComputeInstallerDigests(h, request, &progress);
      CloseHandle(h);
      ASSERT_EQ(DigestOutcome::kDone, digests.outcome) << nSize << " ask " << nAsk;
      EXPECT_EQ(nSize, digests.nSize);
      EXPECT_EQ(request.bMd5 ? Hex(all.data() + window.nOffset, static_cast<size_t>(window.nLength))
                             : std::string(),
                digests.md5Hex)
          << nSize << " ask " << nAsk;
      EXPECT_EQ(request.bSha256 ? HexDigest(sha, 32) : std::string(), digests.sha256Hex)
          << nSize << " ask " << nAsk;
      // Only the window is read unless the whole file's digest is asked.
      EXPECT_EQ(request.bSha256 ? nSize : window.nLength, progress.nTotal.load());
      EXPECT_EQ(progress.nTotal.load(), progress.nDone.load());
    }
  }
}

TEST_F(FileMd5Test, ACancelledPassGivesNoDigest) {
  WriteFile(Pattern(3000));
  HANDLE h = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ReadProgress progress;
  progress.bCancel = true;
  DigestRequest request;
  request.bMd5 = request.bSha256 = true;
  const InstallerDigests digests = ComputeInstallerDigests(h, request, &progress);
  CloseHandle(h);
  EXPECT_EQ(DigestOutcome::kCancelled, digests.outcome);
  EXPECT_TRUE(digests.md5Hex.empty() && digests.sha256Hex.empty());
}

// Past 4 GiB the 32-bit program must still seek to the window: a sparse file of 5 GiB whose
// last bytes are marked. The whole file's digest is not asked, so only 50 MiB are read.
TEST_F(FileMd5Test, WindowOfAFileBeyondFourGigabytes) {
  const uint64_t nSize = 5ull << 30;
  const std::vector<uint8_t> tail = Pattern(4096);
  HANDLE h = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD nReturned = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &nReturned, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(nSize - tail.size());
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  DWORD nWritten = 0;
  ASSERT_TRUE(::WriteFile(h, tail.data(), static_cast<DWORD>(tail.size()), &nWritten, nullptr));
  DigestRequest request;
  request.bMd5 = true;
  const InstallerDigests digests = ComputeInstallerDigests(h, request, nullptr);
  CloseHandle(h);
  ASSERT_EQ(DigestOutcome::kDone, digests.outcome);
  EXPECT_EQ(nSize, digests.nSize);
  std::vector<uint8_t> window(static_cast<size_t>(kMd5WindowBytes), 0);
  memcpy(window.data() + window.size() - tail.size(), tail.data(), tail.size());
  EXPECT_EQ(Hex(window.data(), window.size()), digests.md5Hex);
}

}  // namespace
}  // namespace norr
