/*
 * Turns the parsed result of one verify run into acceptance or a message for the publisher.
 * Refusals are ordered from the most basic cause to the most specific: no readable signature,
 * changed file, wrong signer, failed pin, and last a chain that does not hold. Each test assumes
 * that the earlier ones passed, so moving one would change which reason is given.
 */
#include "tools/publish/signer_decision.h"

namespace norr::publish {

namespace {

const CarriedCertificate* FindCarried(const std::vector<CarriedCertificate>& carried,
                                      const std::string& thumbprint) {
  for (const CarriedCertificate& certificate : carried) {
    if (certificate.thumbprint == thumbprint) return &certificate;
  }
  return nullptr;
}

// Prefers the carried certificate's names, each in quotes and joined by commas, then the subject
// from the report. The thumbprint follows in each case, so two certificates of the same name can
// be told apart.
std::string DescribeSigner(const CarriedCertificate* certificate, const std::string& thumbprint,
                           const std::string& subject) {
  std::string names;
  if (certificate) {
    for (const std::string& name : certificate->commonNames) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  }
  if (names.empty()) names = subject.empty() ? "a certificate without a common name" : "\"" + subject + "\"";
  return names + " (sha256 " + thumbprint + ")";
}

SignerVerdict Refuse(const std::string& problem) { return {false, problem}; }

}  // namespace

std::string DescribeRule(const SignerRule& rule) {
  return rule.thumbprint.empty() ? "\"" + rule.name + "\"" : "the certificate sha256 " + rule.thumbprint;
}

std::string UnreadableSignatureProblem(const OsslsigncodeReport& report) {
  if (report.unsupportedFile)
    return "it is not a program that can carry a signature (an archive cannot: publish a signed "
           "program, or drop --signer)";
  if (report.noSignature) return "it is not signed";
  return "";
}

SignerVerdict DecideSigner(const SignerRule& rule, const VerifyRun& run,
                           const std::vector<CarriedCertificate>& carried) {
  const OsslsigncodeReport& report = run.report;
  const std::string unreadable = UnreadableSignatureProblem(report);
  if (!unreadable.empty()) return Refuse(unreadable);
  if (report.digestMismatch)
    return Refuse("its signature is broken: the file was changed after it was signed");
  // A matched pin identifies the signer by itself; otherwise the thumbprint that osslsigncode
  // reported is used, which may be empty.
  const std::string signer = report.leafHashOk ? run.pinnedThumbprint : report.signerThumbprint;
  const CarriedCertificate* certificate = FindCarried(carried, signer);
  // With no known signer this test is skipped, and the failed pin below gives the reason. A signer
  // not among the carried certificates has no names, so a name rule refuses it while a thumbprint
  // rule can still match.
  if (!signer.empty() &&
      !SignerMatches(rule, certificate ? certificate->commonNames : std::vector<std::string>(), signer))
    return Refuse("it is signed by " + DescribeSigner(certificate, signer, report.signerSubject) +
                  ", not by " + DescribeRule(rule));
  const std::string reason = report.problem.empty() ? "osslsigncode found it invalid" : report.problem;
  if (!report.leafHashOk) return Refuse("its signature does not verify: " + reason);
  if (VerifiedWhole(report, run.exitStatus)) return {true, ""};
  // The pin matched here and the name fits, so the message points to the roots used.
  if (rule.thumbprint.empty())
    return Refuse("it is signed by " + DescribeRule(rule) + ", but the certificate is not vouched for by " +
                  run.roots + ": " + reason);
  return Refuse("its signature does not verify: " + reason);
}

}  // namespace norr::publish
