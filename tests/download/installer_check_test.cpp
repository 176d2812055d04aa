// One check of the installer on real files, as the window's checking thread runs it: size and
// digests against what is published, the engine's digest standing in for a whole read, files
// that cannot be read, a check given up, and the file held against change afterwards.
#include "download/installer_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "test_server_client.h"

namespace {

using norr_test::MakeScratchDir;
using norr_test::WriteFileBytes;

std::string Pattern(size_t nBytes, int nSeed) {
  std::string data(nBytes, '\0');
  for (size_t i = 0; i < nBytes; ++i) data[i] = static_cast<char>((i * 131 + nSeed) ^ (i >> 13));
  return data;
}

std::string Md5Hex(const std::string& bytes) {
  uint8_t digest[16];
  norr::Md5Digest(bytes.data(), bytes.size(), digest);
  return norr::HexDigest(digest, 16);
}

std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[32];
  norr::Sha256Digest(bytes.data(), bytes.size(), digest);
  return norr::HexDigest(digest, 32);
}

class InstallerCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = MakeScratchDir(L"installer_check");
    m_good = Pattern(300000, 1);
    ASSERT_TRUE(WriteFileBytes(Path(L"good.exe"), m_good));
    ASSERT_TRUE(WriteFileBytes(Path(L"changed.exe"), Pattern(300000, 2)));
    ASSERT_TRUE(WriteFileBytes(Path(L"short.exe"), m_good.substr(0, 299999)));
    ASSERT_TRUE(WriteFileBytes(Path(L"empty.exe"), std::string()));
  }
  std::wstring Path(const wchar_t* name) const { return m_dir + name; }

  InstallerCheckJob Job(const wchar_t* name) const {
    InstallerCheckJob job;
    job.path = Path(name);
    job.nExpectedSize = m_good.size();
    job.gameMd5 = Md5Hex(m_good);
    job.gameSha256 = Sha256Hex(m_good);
    return job;
  }

  std::wstring m_dir;
  std::string m_good;
};

TEST_F(InstallerCheckTest, VerdictOverTheFileTable) {
  const std::string kUpperMd5 = [&] {
    std::string text = Md5Hex(m_good);
    for (char& c : text) c = static_cast<char>(toupper(c));
    return text;
  }();
  const struct {
    const char* name;
    const wchar_t* file;
    std::string md5;     // "-": the job's; "" none published
    std::string sha256;  // likewise
    std::string known;   // the engine's SHA-256
    InstallerVerdict verdict;
  } cases[] = {
      {"right file", L"good.exe", "-", "-", "", InstallerVerdict::kGood},
      {"md5 in capitals", L"good.exe", kUpperMd5, "-", "", InstallerVerdict::kGood},
      {"same size other bytes", L"changed.exe", "-", "-", "", InstallerVerdict::kWrong},
      {"other bytes, sha256 only", L"changed.exe", "", "-", "", InstallerVerdict::kWrong},
      {"one byte short", L"short.exe", "-", "-", "", InstallerVerdict::kWrong},
      {"empty", L"empty.exe", "-", "-", "", InstallerVerdict::kWrong},
      {"missing", L"missing.exe", "-", "-", "", InstallerVerdict::kWrong},
      {"size alone", L"changed.exe", "", "", "", InstallerVerdict::kGood},
      // The engine hashed the bytes as they landed: its digest decides, not a second read.
      {"engine's digest agrees", L"changed.exe", "", "-", Sha256Hex(m_good), InstallerVerdict::kGood},
      {"engine's digest differs", L"good.exe", "", "-", Sha256Hex("x"), InstallerVerdict::kWrong},
  };
  for (const auto& c : cases) {
    InstallerCheckJob job = Job(c.file);
    if (c.md5 != "-") job.gameMd5 = c.md5;
    if (c.sha256 != "-") job.gameSha256 = c.sha256;
    job.knownSha256 = c.known;
    norr::ReadProgress progress;
    const InstallerCheckOutcome outcome = RunInstallerCheck(job, &progress);
    EXPECT_EQ(c.verdict, outcome.verdict) << c.name;
    EXPECT_FALSE(outcome.bCancelled) << c.name;
    EXPECT_EQ(nullptr, outcome.pHold) << c.name << ": held only when the signature is asked";
    if (c.known.empty() && !job.gameSha256.empty() && outcome.nSize == m_good.size())
      EXPECT_EQ(m_good.size(), progress.nDone.load()) << c.name << ": one read of the file";
  }
}

TEST_F(InstallerCheckTest, AFileHeldByAWriterIsUnreadableNotWrong) {
  HANDLE writer = CreateFileW(Path(L"good.exe").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(InstallerVerdict::kUnreadable, RunInstallerCheck(Job(L"good.exe"), nullptr).verdict);
  CloseHandle(writer);
}

TEST_F(InstallerCheckTest, AGivenUpCheckDecidesNothing) {
  norr::ReadProgress progress;
  progress.bCancel = true;
  const InstallerCheckOutcome outcome = RunInstallerCheck(Job(L"good.exe"), &progress);
  EXPECT_TRUE(outcome.bCancelled);
  EXPECT_NE(InstallerVerdict::kGood, outcome.verdict);
}

TEST_F(InstallerCheckTest, WithTheSignatureAskedTheFileStaysHeld) {
  InstallerCheckJob job = Job(L"good.exe");
  job.bTrust = true;
  InstallerCheckOutcome outcome = RunInstallerCheck(job, nullptr);
  EXPECT_EQ(InstallerVerdict::kGood, outcome.verdict);
  ASSERT_NE(nullptr, outcome.pHold);
  EXPECT_TRUE(outcome.pHold->Allowed()) << "unsigned, and no publisher is trusted here";
  EXPECT_FALSE(DeleteFileW(job.path.c_str())) << "deleted between the check and the start";
  HANDLE writer = CreateFileW(job.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << "written to between the check and the start";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  outcome.pHold.reset();
  EXPECT_TRUE(DeleteFileW(job.path.c_str()));
}

}  // namespace
