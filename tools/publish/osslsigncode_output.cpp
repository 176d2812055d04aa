/*
 * Scans the tool's output line by line and turns known phrases into report fields, which
 * VerifiedWhole then weighs together with the exit status. Lines are trimmed first, so indentation
 * does not matter, and unknown lines are passed over.
 */
#include "tools/publish/osslsigncode_output.h"

#include <cctype>
#include <sstream>

namespace norr::publish {

namespace {

bool Contains(const std::string& line, const char* part) { return line.find(part) != std::string::npos; }

std::string Trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text after `marker` on the line, trimmed; "" when the line does not have it.
std::string After(const std::string& line, const char* marker) {
  const size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  return Trim(line.substr(at + std::char_traits<char>::length(marker)));
}

// An "Error:" reason is taken only while no problem is recorded, whereas a "Verify error:" reason
// replaces whatever is there.
void NoteProblem(const std::string& line, OsslsigncodeReport* report) {
  // OpenSSL's reason is the most telling; osslsigncode's own "Error:" lines come next.
  std::string reason = After(line, "Verify error:");
  if (reason.empty()) reason = After(line, "Error:");
  if (!reason.empty() && (report->problem.empty() || Contains(line, "Verify error:")))
    report->problem = reason;
}

}  // namespace

OsslsigncodeReport ReadOsslsigncodeOutput(const std::string& output) {
  OsslsigncodeReport report;
  std::istringstream lines(output);
  std::string line;
  bool inSignerSection = false;
  std::string lastVerdict;
  while (std::getline(lines, line)) {
    const std::string text = Trim(line);
    if (text == "No signature found" || Contains(text, "does not have any signature"))
      report.noSignature = true;
    if (Contains(text, "Unrecognized file type") || Contains(text, "unsupported input file type"))
      report.unsupportedFile = true;
    if (Contains(text, "Calculated message digest") && Contains(text, "MISMATCH")) report.digestMismatch = true;
    if (text == "Leaf hash match: ok") report.leafHashOk = true;
    const std::string computed = After(text, "Leaf hash value mismatch:");
    // The first value is kept and cut at the first space, then lowercased to compare with
    // thumbprints written in lowercase hex.
    if (!computed.empty() && report.signerThumbprint.empty())
      report.signerThumbprint = Lower(computed.substr(0, computed.find(' ')));
    if (text == "Signer's certificate:") inSignerSection = true;
    // Clearing the flag after one subject keeps those of later certificates in the listing from
    // overwriting the signer's.
    if (inSignerSection && text.compare(0, 8, "Subject:") == 0) {
      report.signerSubject = Trim(text.substr(8));
      inSignerSection = false;
    }
    if (text == "Signature verification: ok") report.signatureOk = true;
    // Later verdicts replace earlier ones. Output without a verdict leaves this empty, and
    // `succeeded` is then false.
    if (text == "Succeeded" || text == "Failed") lastVerdict = text;
    NoteProblem(text, &report);
  }
  report.succeeded = lastVerdict == "Succeeded";
  return report;
}

// leafHashOk is not part of this, so a caller that required a certain signer must check it
// separately.
bool VerifiedWhole(const OsslsigncodeReport& report, int exitStatus) {
  return exitStatus == 0 && report.succeeded && report.signatureOk && !report.digestMismatch &&
         !report.noSignature && !report.unsupportedFile;
}

}  // namespace norr::publish
