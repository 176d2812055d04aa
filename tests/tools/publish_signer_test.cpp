// The publisher's signature check: the signer rule, osslsigncode's outputs as versions 2.5
// and 2.9 print them (captured from the test certificates of tests/support/test_pki.py), the
// certificates a signature carries, the verdict, and how the check drives the tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/publish/certificate_der.h"
#include "tools/publish/osslsigncode_output.h"
#include "tools/publish/signer_check.h"
#include "tools/publish/signer_decision.h"
#include "tools/publish/signer_rule.h"

using namespace norr::publish;

namespace {

// The fixture subdirectories, one for each tool version. Both hold files of the same names, so a
// test can run the same expectations over each.
const char* const kVersions[] = {"osslsigncode_2_5", "osslsigncode_2_9"};
const char kPublisherName[] = "Norr Test Publisher";

// A file that cannot be opened fails the test but does not stop it; the caller goes on with an
// empty string.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(NORR_SIGNING_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A SHA-256 digest is 32 bytes, or 64 hex digits; anything after them in the file, such as a
// newline, is cut off.
std::string Thumbprint(const char* who) {
  std::string text = Fixture(std::string(who) + ".sha256");
  return text.substr(0, 64);
}

std::vector<CarriedCertificate> Carried(const char* who) {
  return ReadPemCertificates(Fixture(std::string("print_certs_") + who + ".txt"));
}

// An empty part is found in every text. The signer decision table relies on this for its accepted
// cases, whose expected text is empty.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SignerRule, AThumbprintAsViewersShowItElseAName) {
  const std::string hex = "4cec689c42ea754913740d425f3652cecee0fcee0c76aca9072522ff50f82a04";
  const struct {
    std::string text;
    std::string thumbprint;  // "" : read as a name
  } cases[] = {
      {hex, hex},
      {"4CEC689C42EA754913740D425F3652CECEE0FCEE0C76ACA9072522FF50F82A04", hex},
      {"4C:EC:68:9C:42:EA:75:49:13:74:0D:42:5F:36:52:CE:CE:E0:FC:EE:0C:76:AC:A9:07:25:22:FF:50:F8:2A:04", hex},
      {"4c ec 68 9c 42 ea 75 49 13 74 0d 42 5f 36 52 ce ce e0 fc ee 0c 76 ac a9 07 25 22 ff 50 f8 2a 04", hex},
      {hex.substr(2), ""},           // 62 digits: a name
      {hex + "00", ""},              // 66 digits
      {hex.substr(1) + "g", ""},     // not hex
      {"Norr Test Publisher", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.thumbprint, NormaliseThumbprint(c.text)) << c.text;
    const SignerRule rule = MakeSignerRule(c.text);
    EXPECT_EQ(c.thumbprint, rule.thumbprint) << c.text;
    // A rule holds either the normalised thumbprint or the text exactly as given. The spelling
    // with colons yields the 64 lowercase digits and no name, while 62 digits yield no thumbprint
    // and stay unchanged as the name.
    EXPECT_EQ(c.thumbprint.empty() ? c.text : "", rule.name) << c.text;
  }
}

// Case, a trailing space or a missing word is enough to refuse a name. A certificate with two
// common names is refused even when one of them is right, because the rule wants that name and no
// other.
TEST(SignerRule, NamesMatchExactlyAndOnlyAlone) {
  // The normal form of the "AA:AA:..." rules below, which match this value and fail when only its
  // last digit differs.
  const std::string thumb(64, 'a');
  const struct {
    const char* rule;
    std::vector<std::string> names;
    std::string thumbprint;
    bool matches;
  } cases[] = {
      {"Norr Test Publisher", {"Norr Test Publisher"}, thumb, true},
      {"Norr Test Publisher", {"norr test publisher"}, thumb, false},
      {"Norr Test Publisher", {"Norr Test Publisher "}, thumb, false},
      {"Norr Test Publisher", {"Norr Test"}, thumb, false},
      {"Norr Test Publisher", {}, thumb, false},
      {"Norr Test Publisher", {"Norr Test Publisher", "Someone Else Games"}, thumb, false},
      {"星海征途 Games", {"星海征途 Games"}, thumb, true},
      {"AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA",
       {"Anyone"}, thumb, true},
      {"AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA",
       {"Anyone"}, std::string(63, 'a') + "b", false},
      // A thumbprint rule never falls back to names.
      {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
       {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}, thumb, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.matches, SignerMatches(MakeSignerRule(c.rule), c.names, c.thumbprint))
        << c.rule << " / " << (c.names.empty() ? "(none)" : c.names[0]);
  }
}

TEST(CarriedCertificates, ThumbprintsAndCommonNamesOfWhatOpensslPrints) {
  // The certificates come back in the order in which they were printed, the root at index 0 and
  // the signer at index 1; the checks below depend on that order.
  const auto publisher = Carried("publisher");
  ASSERT_EQ(2u, publisher.size()) << "the signer and the root test_pki.py adds";
  EXPECT_EQ(Thumbprint("ca"), publisher[0].thumbprint);
  EXPECT_EQ(std::vector<std::string>{"Norr Test Root CA"}, publisher[0].commonNames);
  EXPECT_EQ(Thumbprint("publisher"), publisher[1].thumbprint);
  EXPECT_EQ(std::vector<std::string>{kPublisherName}, publisher[1].commonNames);
  const auto impostor = Carried("impostor");
  ASSERT_EQ(2u, impostor.size());
  // The name equals the real publisher's, so the thumbprint is what tells the two certificates
  // apart.
  EXPECT_EQ(Thumbprint("impostor"), impostor[1].thumbprint);
  EXPECT_EQ(std::vector<std::string>{kPublisherName}, impostor[1].commonNames) << "same name, other key";

  const struct {
    const char* file;
    std::vector<std::string> names;
  } subjects[] = {
      {"subject_utf8_chinese.pem", {"星海征途 Games"}},
      {"subject_bmp.pem", {"星海征途"}},
      {"subject_two_names.pem", {kPublisherName, "Someone Else Games"}},
      {"subject_no_name.pem", {}},
  };
  for (const auto& s : subjects) {
    const auto read = ReadPemCertificates(Fixture(s.file));
    // A subject without a common name still yields its certificate, with an empty list of names,
    // instead of being dropped like a damaged block.
    ASSERT_EQ(1u, read.size()) << s.file;
    EXPECT_EQ(s.names, read[0].commonNames) << s.file;
    EXPECT_EQ(64u, read[0].thumbprint.size());
  }
}

TEST(CarriedCertificates, DamagedInputIsSkippedNeverReadPastItsEnd) {
  const std::string pem = Fixture("print_certs_publisher.txt");
  std::string der;
  // Takes the base64 body of the last certificate in the file. The BEGIN marker is 27 characters
  // long, so the body starts 27 after it and its length is the distance to the last END marker
  // less those 27. The body still contains its line breaks, which the decoder has to accept.
  ASSERT_TRUE(DecodeBase64(pem.substr(pem.rfind("-----BEGIN CERTIFICATE-----") + 27,
                                      pem.rfind("-----END") - pem.rfind("-----BEGIN CERTIFICATE-----") - 27),
                           &der));
  std::vector<std::string> names;
  ASSERT_TRUE(SubjectCommonNames(der, &names));
  // Covers each proper prefix, from no bytes up to one byte short of the whole certificate; none
  // may pass as complete.
  for (size_t cut = 0; cut < der.size(); ++cut)
    EXPECT_FALSE(SubjectCommonNames(der.substr(0, cut), &names)) << cut;
  for (size_t at = 0; at < 300 && at < der.size(); ++at) {
    std::string damaged = der;
    // Flipping the top bit turns a short DER length into a long-form one: 0x1E, a length of 30,
    // becomes 0x9E, which announces 30 further length bytes. A reader that trusted such a length
    // would run past the end of the buffer.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x80);
    SubjectCommonNames(damaged, &names);  // whatever it says, within bounds (ASan build)
  }
  // Three kinds of bad base64: a character outside the alphabet, a group of three instead of four,
  // and data after the padding.
  EXPECT_FALSE(DecodeBase64("QUJD*", &der));
  EXPECT_FALSE(DecodeBase64("QUJ", &der));
  EXPECT_FALSE(DecodeBase64("QQ==QQ==", &der));
  // The line break is skipped: "QUJD" decodes to "ABC" and "RA==" to "D".
  ASSERT_TRUE(DecodeBase64("QUJD\nRA==", &der));
  EXPECT_EQ("ABCD", der);
  // A block cut short, and one that is no certificate, are left out; the good one stays.
  const std::string mixed = "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n" + pem +
                            "-----BEGIN CERTIFICATE-----\nMII";
  // The first block decodes to "ABC", which is no certificate, and the last has no END marker, so
  // the two from the fixture remain.
  EXPECT_EQ(2u, ReadPemCertificates(mixed).size());
}

TEST(OsslsigncodeOutput, ReadsTheSameFactsFromBothVersions) {
  const std::string publisher = Thumbprint("publisher"), other = Thumbprint("other");
  for (const char* version : kVersions) {
    const std::string dir = std::string(version) + "/";
    SCOPED_TRACE(version);
    const auto good = ReadOsslsigncodeOutput(Fixture(dir + "verify_publisher_pinned.txt"));
    EXPECT_TRUE(good.leafHashOk);
    EXPECT_TRUE(good.signatureOk);
    EXPECT_TRUE(good.succeeded);
    EXPECT_FALSE(good.digestMismatch);
    EXPECT_EQ("/CN=Norr Test Publisher", good.signerSubject);
    EXPECT_EQ("", good.problem);
    EXPECT_TRUE(VerifiedWhole(good, 0));
    // The same report is accepted with exit status 0 and refused with 1, so the text of the output
    // alone is never enough.
    EXPECT_FALSE(VerifiedWhole(good, 1)) << "the exit status has the last word";

    const auto wrongLeaf = ReadOsslsigncodeOutput(Fixture(dir + "verify_other_unpinned.txt"));
    EXPECT_FALSE(wrongLeaf.leafHashOk);
    EXPECT_EQ(other, wrongLeaf.signerThumbprint);
    EXPECT_EQ("/CN=Someone Else Games", wrongLeaf.signerSubject) << "the signer, not a carried root";
    EXPECT_FALSE(wrongLeaf.succeeded);

    // Matching the pinned certificate and having a valid chain are separate facts. Here the pin
    // matches, yet the chain ends in an unknown root, so the signature as a whole fails.
    const auto impostor = ReadOsslsigncodeOutput(Fixture(dir + "verify_impostor_pinned.txt"));
    EXPECT_TRUE(impostor.leafHashOk);
    EXPECT_FALSE(impostor.signatureOk);
    EXPECT_FALSE(impostor.digestMismatch);
    EXPECT_EQ("self-signed certificate in certificate chain", impostor.problem);
    // Exit status 0 does not make up for a report that shows a failed signature; both have to be
    // good.
    EXPECT_FALSE(VerifiedWhole(impostor, 0));

    const auto tampered = ReadOsslsigncodeOutput(Fixture(dir + "verify_tampered.txt"));
    EXPECT_TRUE(tampered.digestMismatch);
    EXPECT_FALSE(tampered.succeeded);

    // A program without a signature and a file that cannot carry one set different flags, because
    // the decision words the two refusals differently.
    const auto unsignedFile = ReadOsslsigncodeOutput(Fixture(dir + "extract_unsigned.txt"));
    EXPECT_TRUE(unsignedFile.noSignature);
    EXPECT_FALSE(unsignedFile.unsupportedFile);
    const auto archive = ReadOsslsigncodeOutput(Fixture(dir + "extract_archive.txt"));
    EXPECT_TRUE(archive.unsupportedFile);
    EXPECT_FALSE(archive.noSignature);
  }
}

TEST(SignerDecision, AcceptsOnlyAnIntactSignatureOfTheNamedSigner) {
  const std::string publisher = Thumbprint("publisher"), other = Thumbprint("other"),
                    impostor = Thumbprint("impostor");
  // Each row combines a signer rule, a recorded tool output, the pin and exit status of that run,
  // and the certificates the signature carried. An expected text has to appear somewhere in the
  // refusal and need not be all of it.
  const struct {
    const char* what;
    std::string rule;
    const char* output;
    std::string pinned;
    int exitStatus;
    const char* carriedBy;
    std::string expected;  // "" accepted, else part of the refusal
  } cases[] = {
      {"name, test root", kPublisherName, "verify_publisher_pinned.txt", publisher, 0, "publisher", ""},
      {"thumbprint", publisher, "verify_publisher_pinned.txt", publisher, 0, "publisher", ""},
      {"thumbprint with colons", "4C:EC", "verify_publisher_pinned.txt", publisher, 0, "publisher",
       "signed by \"Norr Test Publisher\""},  // "4C:EC" is a name, and not this one
      {"exit status", kPublisherName, "verify_publisher_pinned.txt", publisher, 1, "publisher",
       "not vouched for"},
      {"other signer, by name", kPublisherName, "verify_other_unpinned.txt", std::string(64, '0'), 1, "other",
       "signed by \"Someone Else Games\" (sha256 " + other + "), not by \"Norr Test Publisher\""},
      {"other signer, by thumbprint", publisher, "verify_other_unpinned.txt", publisher, 1, "other",
       "signed by \"Someone Else Games\""},
      {"impostor: same name, rogue root", kPublisherName, "verify_impostor_pinned.txt", impostor, 1,
       "impostor", "not vouched for by \"ca.pem\": self-signed certificate in certificate chain"},
      {"impostor pinned by thumbprint, no chain", impostor, "verify_impostor_pinned.txt", impostor, 1,
       "impostor", "does not verify"},
      {"system roots only", kPublisherName, "verify_publisher_system_roots.txt", publisher, 1, "publisher",
       "not vouched for"},
      {"tampered, by name", kPublisherName, "verify_tampered.txt", publisher, 1, "publisher", "broken"},
      {"tampered, by thumbprint", publisher, "verify_tampered.txt", publisher, 1, "publisher", "broken"},
      {"unsigned", kPublisherName, "extract_unsigned.txt", publisher, 255, "publisher", "not signed"},
      {"archive", publisher, "extract_archive.txt", publisher, 1, "publisher", "not a program that can carry a signature"},
  };
  for (const char* version : kVersions) {
    for (const auto& c : cases) {
      // The run is put together from recorded output, so the decision is tested without starting a
      // tool.
      VerifyRun run;
      run.pinnedThumbprint = c.pinned;
      run.exitStatus = c.exitStatus;
      run.roots = "\"ca.pem\"";
      run.report = ReadOsslsigncodeOutput(Fixture(std::string(version) + "/" + c.output));
      const SignerVerdict verdict = DecideSigner(MakeSignerRule(c.rule), run, Carried(c.carriedBy));
      // For an accepted case this is the check that counts, since the next one passes with any
      // text. A refused case needs both: not accepted, and for the expected reason.
      EXPECT_EQ(c.expected.empty(), verdict.accepted) << version << ", " << c.what << ": " << verdict.problem;
      EXPECT_TRUE(Has(verdict.problem, c.expected)) << version << ", " << c.what << ": " << verdict.problem;
    }
  }
}

// The check against stand-ins for the tools: what it asks them, and what it makes of a
// missing one.
TEST(SignerCheck, PinsTheRightCertificateAndRootsAndSaysWhatIsMissing) {
  struct Call {
    std::vector<std::string> argv;
    std::string roots;  // the -CAfile's content while the call ran
  };
  std::vector<Call> calls;
  std::string verifyOutput = Fixture("osslsigncode_2_9/verify_publisher_pinned.txt");
  // Stands in for both tools. It records each command line and answers from fixtures; a command
  // that is neither an openssl call nor a verify, such as the extraction, succeeds with empty
  // output.
  const CommandRunner tools = [&](const std::vector<std::string>& argv) {
    Call call{argv, ""};
    // Stops one short of the end because the option's value is read from the next argument.
    for (size_t i = 0; i + 1 < argv.size(); ++i) {
      if (argv[i] == "-CAfile") {
        // The file is read during the call, so the test does not depend on it still existing after
        // the check returns.
        std::ifstream in(argv[i + 1]);
        call.roots.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    calls.push_back(call);
    CommandResult result;
    result.started = true;
    // The exit status is 0 for each call, so a refusal that follows a verify call here comes from
    // the output text.
    result.exitStatus = 0;
    if (argv[0] == "openssl") result.output = Fixture("print_certs_publisher.txt");
    if (argv[1] == "verify") result.output = verifyOutput;
    return result;
  };
  const std::string publisher = Thumbprint("publisher");
  const std::string caFile = std::string(NORR_SIGNING_FIXTURES) + "/print_certs_other.txt";

  EXPECT_EQ("", CheckInstallerSigner({"setup.exe", kPublisherName, caFile}, tools));
  // One check makes three calls in a fixed order: extract the signature, print its certificates,
  // verify. The verify call comes last because its pin, "sha256:" and the signer's thumbprint, is
  // taken from the printed certificates.
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ("extract-signature", calls[0].argv[1]);
  const std::vector<std::string>& verify = calls[2].argv;
  EXPECT_TRUE(Has(verify.back(), "print_certs_other.txt")) << "a name's chain is checked against --signer-ca alone";
  EXPECT_NE(verify.end(), std::find(verify.begin(), verify.end(), "sha256:" + publisher));

  // Emptied before the next check, so that the count and the indexes refer to that check alone.
  calls.clear();
  EXPECT_EQ("", CheckInstallerSigner({"setup.exe", publisher, caFile}, tools));
  ASSERT_EQ(3u, calls.size());
  // With a thumbprint rule the roots file holds the certificates from the signature as well as
  // those of the given CA file, whereas the name rule above passed the CA file itself.
  EXPECT_TRUE(Has(calls[2].roots, Fixture("print_certs_publisher.txt"))) << "a pinned certificate ends its own chain";
  EXPECT_TRUE(Has(calls[2].roots, Fixture("print_certs_other.txt")));

  calls.clear();
  // The runner captured this variable by reference, so the next verify call returns the impostor's
  // output.
  verifyOutput = Fixture("osslsigncode_2_5/verify_impostor_pinned.txt");
  EXPECT_TRUE(Has(CheckInstallerSigner({"setup.exe", kPublisherName, ""}, tools),
                  "not vouched for by the system's certificate authorities"));
  // Without a CA file the option is left out altogether, so the tool falls back to its default
  // roots.
  EXPECT_EQ(calls[2].argv.end(), std::find(calls[2].argv.begin(), calls[2].argv.end(), "-CAfile"));

  EXPECT_TRUE(Has(CheckInstallerSigner({"setup.exe", kPublisherName, "/no/such/roots.pem"}, tools),
                  "--signer-ca \"/no/such/roots.pem\" is not a readable file"));
  // Acts like a system on which no tool is installed: each command fails with an error naming it,
  // and the check has to turn that into a hint on what to install.
  const CommandRunner missing = [](const std::vector<std::string>& argv) {
    CommandResult result;
    result.error = "cannot start " + argv[0] + ": No such file or directory";
    return result;
  };
  EXPECT_TRUE(Has(CheckInstallerSigner({"setup.exe", kPublisherName, ""}, missing),
                  "apt-get install osslsigncode"));
}
