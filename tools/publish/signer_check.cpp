/*
 * Runs osslsigncode and openssl on an installer and reduces their output to one answer: empty for
 * an accepted signer, otherwise the reason. The certificates are first extracted from the
 * signature, then candidates among them are pinned one by one in a verify run, and DecideSigner
 * judges each run. Extraction has to come first, since it fills the certificate list and PEM text
 * that the later steps read. Intermediate files live in a temporary folder that goes away with the
 * check object.
 */
#include "tools/publish/signer_check.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "tools/publish/certificate_der.h"
#include "tools/publish/signer_decision.h"
#include "tools/publish/signer_rule.h"

namespace fs = std::filesystem;

namespace norr::publish {

namespace {

// osslsigncode's own default for -CAfile.
const char kSystemRoots[] = "/etc/ssl/certs/ca-certificates.crt";
const std::string kNoCertificate(64, '0');

class TempDirectory {
 public:
  // mkdtemp replaces the X characters in `pattern` itself, so the string holds the real path
  // afterwards. On failure `m_path` stays empty, which Run tests and the destructor takes as
  // nothing to remove.
  TempDirectory() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "norr-publish-signer.XXXXXX").string();
    if (!ec && ::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDirectory() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// A file that cannot be opened reads as an empty string, with no error reported.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Trailing line ends are dropped first, otherwise the last line would be empty: "a\nb\r\n" gives
// "b".
std::string LastLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

std::string NotStarted(const std::string& tool, const CommandResult& result) {
  return result.error + " (" + tool + " is needed for --signer: apt-get install " + tool + ")";
}

// Keeps references to the request and the runner, so both must outlive the object.
// CheckInstallerSigner meets this by building and running it in one expression.
class SignerCheck {
 public:
  SignerCheck(const SignerCheckRequest& request, const CommandRunner& run)
      : m_request(request), m_run(run), m_rule(MakeSignerRule(request.signer)) {}
  std::string Run();

 private:
  std::string ExtractCertificates();
  std::string WriteThumbprintRoots();
  std::vector<std::string> Candidates() const;
  VerifyRun Verify(const std::string& pinned, const std::string& roots, const std::string& rootsText);

  const SignerCheckRequest& m_request;
  const CommandRunner& m_run;
  const SignerRule m_rule;
  TempDirectory m_temp;
  // The whole text openssl printed, reused as extra roots for a thumbprint rule.
  std::string m_carriedPem;
  std::vector<CarriedCertificate> m_carried;
};

// Gets the signature out as PEM, then has openssl print the certificates inside it. Both members
// are filled on success; a returned message ends the check.
std::string SignerCheck::ExtractCertificates() {
  const std::string signature = m_temp.path() + "/signature.pem";
  const CommandResult extracted = m_run({"osslsigncode", "extract-signature", "-pem", "-in",
                                         m_request.installerPath, "-out", signature});
  if (!extracted.started) return NotStarted("osslsigncode", extracted);
  if (extracted.exitStatus != 0) {
    // A cause the publisher can act on, such as an unsigned file, goes before the tool's own last
    // line.
    const std::string problem = UnreadableSignatureProblem(ReadOsslsigncodeOutput(extracted.output));
    return problem.empty() ? "osslsigncode cannot read its signature: " + LastLine(extracted.output)
                           : problem;
  }
  const CommandResult printed = m_run({"openssl", "pkcs7", "-print_certs", "-in", signature});
  if (!printed.started) return NotStarted("openssl", printed);
  m_carried = ReadPemCertificates(printed.output);
  // A clean exit is not enough: with no certificate parsed, there would be nothing to match names
  // against.
  if (printed.exitStatus != 0 || m_carried.empty())
    return "its signature carries no certificate openssl can read: " + LastLine(printed.output);
  m_carriedPem = printed.output;
  return "";
}

// A pinned certificate is trusted for itself: whatever chain the signature carries may end
// it, besides the usual roots.
std::string SignerCheck::WriteThumbprintRoots() {
  const std::string roots = m_temp.path() + "/roots.pem";
  std::ofstream out(roots, std::ios::binary);
  out << m_carriedPem << "\n" << ReadText(m_request.caFile.empty() ? kSystemRoots : m_request.caFile);
  // Closing flushes the buffer, so a full disk shows in the stream state tested next.
  out.close();
  return out ? roots : "";
}

// The certificates to pin in turn: the named thumbprint, or the carried ones of that name.
std::vector<std::string> SignerCheck::Candidates() const {
  // A named thumbprint is pinned even if the signature does not carry it; the verify run then
  // settles the matter.
  if (!m_rule.thumbprint.empty()) return {m_rule.thumbprint};
  std::vector<std::string> candidates;
  for (const CarriedCertificate& certificate : m_carried) {
    // Several carried certificates may share the name, for example a signer and an issuer called
    // alike, so each match gets its own run.
    if (SignerMatches(m_rule, certificate.commonNames, certificate.thumbprint))
      candidates.push_back(certificate.thumbprint);
  }
  // None has the name: a pin that matches nothing still makes osslsigncode name the signer.
  if (candidates.empty()) candidates.push_back(kNoCertificate);
  return candidates;
}

VerifyRun SignerCheck::Verify(const std::string& pinned, const std::string& roots,
                              const std::string& rootsText) {
  std::vector<std::string> argv = {"osslsigncode", "verify", "-in", m_request.installerPath,
                                   "-require-leaf-hash", "sha256:" + pinned};
  // Without the option osslsigncode falls back to its default roots.
  if (!roots.empty()) argv.insert(argv.end(), {"-CAfile", roots});
  const CommandResult result = m_run(argv);
  VerifyRun run;
  run.pinnedThumbprint = pinned;
  run.roots = rootsText;
  // A tool that did not start gets -1, so it cannot pass for a successful exit of 0.
  run.exitStatus = result.started ? result.exitStatus : -1;
  run.report = ReadOsslsigncodeOutput(result.output);
  // Set after the output was parsed, because that assignment replaces the whole report.
  if (!result.started) run.report.problem = NotStarted("osslsigncode", result);
  return run;
}

// The cheap checks of the arguments and folder come before any tool is started.
std::string SignerCheck::Run() {
  if (m_rule.name.empty() && m_rule.thumbprint.empty()) return "--signer is empty";
  std::error_code ec;
  if (!m_request.caFile.empty() && !fs::is_regular_file(m_request.caFile, ec))
    return "--signer-ca \"" + m_request.caFile + "\" is not a readable file";
  if (m_temp.path().empty()) return "cannot make a temporary folder";
  const std::string extracted = ExtractCertificates();
  if (!extracted.empty()) return extracted;
  std::string roots = m_request.caFile;
  const std::string rootsText =
      m_request.caFile.empty() ? "the system's certificate authorities" : "\"" + m_request.caFile + "\"";
  // For a thumbprint the combined file replaces the publisher's roots; `rootsText` was taken
  // before and still describes the original choice.
  if (!m_rule.thumbprint.empty() && (roots = WriteThumbprintRoots()).empty())
    return "cannot write the roots for osslsigncode into " + m_temp.path();
  SignerVerdict verdict;
  // One accepted run is enough. Candidates returns at least one entry, so after the loop `verdict`
  // holds the refusal of the last run.
  for (const std::string& pinned : Candidates()) {
    verdict = DecideSigner(m_rule, Verify(pinned, roots, rootsText), m_carried);
    if (verdict.accepted) return "";
  }
  return verdict.problem;
}

}  // namespace

std::string CheckInstallerSigner(const SignerCheckRequest& request, const CommandRunner& run) {
  return SignerCheck(request, run).Run();
}

}  // namespace norr::publish
