// The signature check of the real platform under Wine, on a program signed with the tests'
// own certificates: our publisher, another publisher of the same CA, an impostor with our
// publisher's name from a CA nobody trusts, a copy changed after signing, the unsigned
// program and a file that cannot carry a signature.
//
// What Wine's WinVerifyTrust checks: the signature's structure and the file's digest (a
// changed copy fails). What it does not: the chain to a trusted root (on Windows it does).
// The start check builds the signer's chain itself, so here too our publisher's name counts
// only while the test CA is among the trusted roots.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <string>

#include "trust/authenticode_win.h"
#include "trust/platform_sha256.h"
#include "trust/start_check.h"
#include "trusted_root.h"

namespace {

const std::wstring kPki = NORR_TEST_PKI_DIR;
const std::wstring kSubject = NORR_SIGNING_SUBJECT;
const wchar_t kPublisher[] = L"Norr Test Publisher";

std::wstring Thumbprint(const wchar_t* name) {
  const std::string text = ReadWholeFile(kPki + name + L".sha256");
  return std::wstring(text.begin(), text.begin() + (text.size() >= 64 ? 64 : 0));
}

std::wstring File(const wchar_t* kind) {
  return kind[0] ? kSubject + L"." + kind + L".exe" : kSubject + L".exe";
}

class AuthenticodeTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* kind : {L"", L"signed", L"other", L"impostor", L"tampered"})
      ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(File(kind).c_str()))
          << "signed copies are made when the test is built (openssl and osslsigncode)";
  }
  void TearDown() override { SetTrustedPublisher(L""); }
};

// Run in a process of its own: the process's chain engine keeps the roots it has read once.
TEST_F(AuthenticodeTest, OurNameCountsOnlyWhileItsRootIsTrusted) {
  { const CTrustedTestRoot leftOver(kPki + L"ca.pem"); }  // none from an earlier run
  SetTrustedPublisher(kPublisher);
  EXPECT_EQ(TrustRefusal::kUntrustedCertificate, CStartCheck(File(L"signed")).Refusal())
      << "the test CA is not among the trusted roots";
  SetTrustedPublisher(Thumbprint(L"publisher"));
  EXPECT_EQ(TrustRefusal::kNone, CStartCheck(File(L"signed")).Refusal())
      << "a pinned certificate needs no root";
}

TEST_F(AuthenticodeTest, WhatIsReadFromEachFile) {
  CTrustedTestRoot root(kPki + L"ca.pem");
  ASSERT_TRUE(root.IsTrusted());
  const struct {
    const wchar_t* kind;
    SignatureKind expected;
    std::wstring signer;
    std::wstring thumbprint;
  } cases[] = {
      {L"", SignatureKind::kUnsigned, L"", L""},
      {L"signed", SignatureKind::kSignedTrusted, kPublisher, Thumbprint(L"publisher")},
      {L"other", SignatureKind::kSignedTrusted, L"Someone Else Games", Thumbprint(L"other")},
      {L"impostor", SignatureKind::kSignedUntrusted, kPublisher, Thumbprint(L"impostor")},
      {L"tampered", SignatureKind::kBroken, L"", L""},
  };
  for (const auto& c : cases) {
    const CStartCheck check(File(c.kind));
    EXPECT_EQ(c.expected, check.Signature().kind) << File(c.kind);
    EXPECT_EQ(c.signer, check.Signature().signer) << File(c.kind);
    EXPECT_EQ(c.thumbprint, check.Signature().thumbprint) << File(c.kind);
  }
  const std::wstring text = kPki + L"ca.pem";  // a file type without signatures
  EXPECT_EQ(SignatureKind::kUnsigned, CStartCheck(text).Signature().kind);
}

TEST_F(AuthenticodeTest, EachFileAgainstEachTrustedPublisher) {
  CTrustedTestRoot root(kPki + L"ca.pem");
  ASSERT_TRUE(root.IsTrusted());
  const std::wstring kPinned = Thumbprint(L"publisher");
  const TrustRefusal kOk = TrustRefusal::kNone;
  const struct {
    std::wstring trusted;
    TrustRefusal unsigned_, signed_, other, impostor, tampered;
  } modes[] = {
      {L"", kOk, kOk, kOk, kOk, TrustRefusal::kBrokenSignature},
      {kPublisher, TrustRefusal::kUnsigned, kOk, TrustRefusal::kOtherPublisher,
       TrustRefusal::kUntrustedCertificate, TrustRefusal::kBrokenSignature},
      {kPinned, TrustRefusal::kUnsigned, kOk, TrustRefusal::kOtherPublisher,
       TrustRefusal::kOtherPublisher, TrustRefusal::kBrokenSignature},
  };
  for (const auto& m : modes) {
    SetTrustedPublisher(m.trusted);
    const std::string mode(m.trusted.begin(), m.trusted.end());
    EXPECT_EQ(m.unsigned_, CStartCheck(File(L"")).Refusal()) << "unsigned, " << mode;
    EXPECT_EQ(m.signed_, CStartCheck(File(L"signed")).Refusal()) << "signed, " << mode;
    EXPECT_EQ(m.other, CStartCheck(File(L"other")).Refusal()) << "other, " << mode;
    EXPECT_EQ(m.impostor, CStartCheck(File(L"impostor")).Refusal()) << "impostor, " << mode;
    EXPECT_EQ(m.tampered, CStartCheck(File(L"tampered")).Refusal()) << "tampered, " << mode;
  }
}

std::string FileSha256(const std::wstring& path) {
  const std::string bytes = ReadWholeFile(path);
  uint8_t digest[32];
  if (bytes.empty() || !PlatformSha256(bytes.data(), bytes.size(), digest)) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) hex += std::string{kHex[b >> 4], kHex[b & 15]};
  return hex;
}

// A program fetched beside the game needs its configured digest or a trusted signature,
// whether or not a publisher is set; the digest is taken from the file as it is held.
TEST_F(AuthenticodeTest, EachFileAsAProgramFetchedBesideTheGame) {
  CTrustedTestRoot root(kPki + L"ca.pem");
  ASSERT_TRUE(root.IsTrusted());
  const auto Fetched = [](const std::string& sha256) {
    StartRule rule;
    rule.bFetched = true;
    rule.sha256 = sha256;
    return rule;
  };
  const struct {
    const wchar_t* kind;
    std::string sha256;
    TrustRefusal refusal;
  } cases[] = {
      {L"", "", TrustRefusal::kUnverified},
      {L"signed", "", TrustRefusal::kNone},
      {L"other", "", TrustRefusal::kNone},
      {L"impostor", "", TrustRefusal::kUntrustedCertificate},
      {L"tampered", "", TrustRefusal::kBrokenSignature},
      {L"", FileSha256(File(L"")), TrustRefusal::kNone},
      {L"impostor", FileSha256(File(L"impostor")), TrustRefusal::kNone},
      {L"", FileSha256(File(L"signed")), TrustRefusal::kDigestMismatch},
      {L"tampered", FileSha256(File(L"tampered")), TrustRefusal::kBrokenSignature},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.refusal, CStartCheck(File(c.kind), Fetched(c.sha256)).Refusal())
        << File(c.kind) << " " << c.sha256;
  EXPECT_EQ(TrustRefusal::kUnreadable, CStartCheck(kPki, Fetched("")).Refusal())
      << "a folder is no program";
}

TEST(ChainStatus, ARevokedCertificateNeverCountsAndAnUnknownStatusSoftFails) {
  const struct {
    DWORD status;
    bool trusted;
  } cases[] = {
      {0, true},
      {CERT_TRUST_IS_REVOKED, false},
      {CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_OFFLINE_REVOCATION, false},
      {CERT_TRUST_REVOCATION_STATUS_UNKNOWN, true},
      {CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION, true},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, false},
      {CERT_TRUST_IS_NOT_TIME_VALID, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.trusted, IsChainStatusTrusted(c.status)) << c.status;
  EXPECT_EQ(SignatureKind::kBroken, ClassifyVerifyResult(CERT_E_REVOKED));
  EXPECT_EQ(SignatureKind::kSignedTrusted, ClassifyVerifyResult(CERT_E_REVOCATION_FAILURE))
      << "the chain built afterwards decides";
}

TEST_F(AuthenticodeTest, TheCheckedFileCannotBeChangedUntilTheCheckEnds) {
  const std::wstring copy = kSubject + L".held.exe";
  ASSERT_TRUE(CopyFileW(File(L"signed").c_str(), copy.c_str(), FALSE));
  {
    const CStartCheck check(copy);
    EXPECT_TRUE(check.Allowed());
    HANDLE writer = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << "written to between the check and the start";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(MoveFileExW(File(L"tampered").c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING))
        << "replaced between the check and the start";
    HANDLE reader = CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader) << "the program can still be read and started";
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  }
  EXPECT_TRUE(DeleteFileW(copy.c_str()));
  // A missing file is no file to start.
  EXPECT_EQ(TrustRefusal::kUnreadable, CStartCheck(copy).Refusal());
}

// A program past 4 GiB (the signed program with zeros appended, sparse) can carry no valid
// signature: it counts as unsigned without the platform reading it whole.
TEST_F(AuthenticodeTest, AFilePastFourGigabytesCountsAsUnsigned) {
  const std::wstring big = kSubject + L".big.exe";
  ASSERT_TRUE(CopyFileW(File(L"signed").c_str(), big.c_str(), FALSE));
  {
    HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD nReturned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &nReturned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = 5ll << 30;
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
  }
  {
    const CStartCheck check(big);
    EXPECT_EQ(SignatureKind::kUnsigned, check.Signature().kind);
    EXPECT_TRUE(check.Allowed()) << "no publisher is trusted: an unsigned file may start";
  }
  SetTrustedPublisher(kPublisher);
  EXPECT_EQ(TrustRefusal::kUnsigned, CStartCheck(big).Refusal());
  EXPECT_TRUE(DeleteFileW(big.c_str()));
}

}  // namespace
