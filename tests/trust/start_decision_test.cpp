// Whether a fetched program may start, for every kind of signature against every kind of
// trusted publisher the build can name.
#include "trust/start_decision.h"

#include <gtest/gtest.h>

namespace {

// Tests the start decision on made-up signature results, so no signed files or certificates are
// needed. DecideStart weighs a SignatureCheck against the trusted publisher, which may be empty, a
// signer's name or a certificate thumbprint; NormalizeThumbprint tells the last two apart.
// DescribeStartDecision turns the outcome into a log line.
const wchar_t kPublisher[] = L"Norr Test Publisher";
// 64 hex digits, the length of a SHA-256 thumbprint. The letters in it give the comparison in
// capitals something to differ in.
const std::wstring kThumb = std::wstring(32, L'a') + std::wstring(32, L'5');

SignatureCheck Signed(SignatureKind kind, const std::wstring& signer, const std::wstring& thumb) {
  SignatureCheck check;
  check.kind = kind;
  check.signer = signer;
  check.thumbprint = thumb;
  return check;
}

TEST(StartDecision, EverySignatureAgainstEveryTrustedPublisher) {
  // A default SignatureCheck stands for an unsigned file.
  const SignatureCheck unsigned_;
  // Carries the right name and thumbprint, so its refusal shows that a broken signature outweighs
  // any match.
  const SignatureCheck broken = Signed(SignatureKind::kBroken, kPublisher, kThumb);
  const SignatureCheck ours = Signed(SignatureKind::kSignedTrusted, kPublisher, kThumb);
  const SignatureCheck other = Signed(SignatureKind::kSignedTrusted, L"Someone Else", std::wstring(64, L'b'));
  const SignatureCheck impostor = Signed(SignatureKind::kSignedUntrusted, kPublisher, std::wstring(64, L'c'));
  // Differs from the impostor just in its thumbprint. When that is pinned, the certificate itself
  // is trusted and its chain does not matter; the impostor, with the same name, is refused.
  const SignatureCheck selfMade = Signed(SignatureKind::kSignedUntrusted, kPublisher, kThumb);
  const SignatureCheck caseOnly = Signed(SignatureKind::kSignedTrusted, L"norr test publisher", kThumb);
  const std::wstring kPinnedUpper = L"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA55555555555555555555555555555555";
  // 32 pairs joined by 31 colons, 95 characters in all, which must count as the same 64 digits.
  const std::wstring kPinnedPairs =
      L"aa:aa:aa:aa:aa:aa:aa:aa:aa:aa:aa:aa:aa:aa:aa:aa:55:55:55:55:55:55:55:55:55:55:55:55:55:55:55:55";
  const struct {
    const char* name;
    // Refers to the locals above, which outlive the table.
    const SignatureCheck& check;
    std::wstring trusted;
    TrustRefusal expected;
  } cases[] = {
      {"none set: unsigned starts", unsigned_, L"", TrustRefusal::kNone},
      {"none set: a broken signature never starts", broken, L"", TrustRefusal::kBrokenSignature},
      {"none set: an untrusted certificate starts as unsigned would", impostor, L"", TrustRefusal::kNone},
      {"none set: any signer starts", other, L"", TrustRefusal::kNone},
      {"name: ours starts", ours, kPublisher, TrustRefusal::kNone},
      {"name: unsigned refused", unsigned_, kPublisher, TrustRefusal::kUnsigned},
      {"name: another signer refused", other, kPublisher, TrustRefusal::kOtherPublisher},
      {"name: our name from a CA nobody trusts refused", impostor, kPublisher,
       TrustRefusal::kUntrustedCertificate},
      {"name: broken refused", broken, kPublisher, TrustRefusal::kBrokenSignature},
      {"name: compared exactly", caseOnly, kPublisher, TrustRefusal::kOtherPublisher},
      {"thumbprint: ours starts", ours, kThumb, TrustRefusal::kNone},
      {"thumbprint in capitals", ours, kPinnedUpper, TrustRefusal::kNone},
      {"thumbprint in pairs", ours, kPinnedPairs, TrustRefusal::kNone},
      {"thumbprint: a pinned self-made certificate starts", selfMade, kThumb, TrustRefusal::kNone},
      {"thumbprint: our name on another certificate refused", impostor, kThumb,
       TrustRefusal::kOtherPublisher},
      {"thumbprint: unsigned refused", unsigned_, kThumb, TrustRefusal::kUnsigned},
      {"thumbprint: broken refused", broken, kThumb, TrustRefusal::kBrokenSignature},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, DecideStart(c.check, c.trusted)) << c.name;
}

TEST(StartDecision, AFetchedProgramNeedsItsDigestOrATrustedSignature) {
  const SignatureCheck unsigned_;
  const SignatureCheck broken = Signed(SignatureKind::kBroken, kPublisher, kThumb);
  const SignatureCheck ours = Signed(SignatureKind::kSignedTrusted, kPublisher, kThumb);
  const SignatureCheck other = Signed(SignatureKind::kSignedTrusted, L"Someone Else", std::wstring(64, L'b'));
  const SignatureCheck selfMade = Signed(SignatureKind::kSignedUntrusted, kPublisher, kThumb);
  const std::string kDigest(64, 'e');
  const std::string kUpper(64, 'E');
  const std::string kOtherDigest(64, 'd');
  const struct {
    const char* name;
    const SignatureCheck& check;
    std::wstring trusted;
    std::string expected;
    std::string file;
    TrustRefusal refusal;
  } cases[] = {
      {"none set, no digest: unsigned refused", unsigned_, L"", "", kDigest, TrustRefusal::kUnverified},
      {"none set, no digest: self-made certificate refused", selfMade, L"", "", kDigest,
       TrustRefusal::kUntrustedCertificate},
      {"none set, no digest: any trusted signer starts", other, L"", "", kDigest, TrustRefusal::kNone},
      {"none set: unsigned with its digest starts", unsigned_, L"", kDigest, kDigest, TrustRefusal::kNone},
      {"digest in capitals", unsigned_, L"", kUpper, kDigest, TrustRefusal::kNone},
      {"another digest refused, signed or not", ours, L"", kOtherDigest, kDigest,
       TrustRefusal::kDigestMismatch},
      {"a digest that could not be taken refuses", unsigned_, L"", kDigest, "", TrustRefusal::kUnreadable},
      {"a broken signature never starts, digest or not", broken, L"", kDigest, kDigest,
       TrustRefusal::kBrokenSignature},
      {"publisher set, no digest: ours starts", ours, kPublisher, "", kDigest, TrustRefusal::kNone},
      {"publisher set, no digest: another refused", other, kPublisher, "", kDigest,
       TrustRefusal::kOtherPublisher},
      {"publisher set, no digest: unsigned refused", unsigned_, kPublisher, "", kDigest,
       TrustRefusal::kUnsigned},
      {"publisher set: the configured digest suffices", unsigned_, kPublisher, kDigest, kDigest,
       TrustRefusal::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.refusal, DecideFetchedStart(c.check, c.trusted, c.expected, c.file)) << c.name;
}

TEST(StartDecision, ThumbprintTextIsRecognisedOnlyWhole) {
  // Four groups of 16 digits: the spaces are dropped before the digits are counted.
  EXPECT_EQ(kThumb, NormalizeThumbprint(L"aaaaaaaaaaaaaaaa aaaaaaaaaaaaaaaa 5555555555555555 5555555555555555"));
  // An empty result means the text is no thumbprint and is to be compared as a signer's name. A
  // mistyped thumbprint therefore matches no certificate by its digits.
  EXPECT_EQ(L"", NormalizeThumbprint(kThumb.substr(1)));         // 63 digits: a name
  EXPECT_EQ(L"", NormalizeThumbprint(kThumb + L"0"));            // 65
  EXPECT_EQ(L"", NormalizeThumbprint(L"g" + kThumb.substr(1)));  // not hex
  EXPECT_EQ(L"", NormalizeThumbprint(kPublisher));
}

TEST(StartDecision, TheLogLineNamesTheSignerAndTheDecision) {
  const SignatureCheck other = Signed(SignatureKind::kSignedTrusted, L"Someone Else", kThumb);
  const std::wstring line = DescribeStartDecision(L"C:\\x\\setup.exe", other, TrustRefusal::kOtherPublisher);
  EXPECT_NE(std::wstring::npos, line.find(L"C:\\x\\setup.exe"));
  EXPECT_NE(std::wstring::npos, line.find(L"signer: Someone Else"));
  EXPECT_NE(std::wstring::npos, line.find(kThumb));
  EXPECT_NE(std::wstring::npos, line.find(L"refused: signed by another publisher"));
  // A file without a signer still gets a readable entry instead of a blank after "signer:".
  EXPECT_NE(std::wstring::npos,
            DescribeStartDecision(L"a", SignatureCheck(), TrustRefusal::kNone).find(L"signer: (none)"));
}

}  // namespace
