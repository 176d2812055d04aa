#pragma once
// What `osslsigncode verify` and `extract-signature` print, read into facts. Written against
// the outputs of osslsigncode 2.5 (Debian 12) and 2.9, whose layouts differ; only lines both
// print are relied on. Pure.
#include <string>

namespace norr::publish {

struct OsslsigncodeReport {
  bool noSignature = false;      // the file is of a signable type and carries no signature
  bool unsupportedFile = false;  // not a file type that can carry a signature
  bool digestMismatch = false;   // the file's digest is not the signed one: changed after signing
  bool leafHashOk = false;       // "-require-leaf-hash" matched the signer's certificate
  std::string signerThumbprint;  // computed by a failed "-require-leaf-hash", lowercase hex
  std::string signerSubject;     // as printed, e.g. "/CN=Norr Test Publisher"
  bool signatureOk = false;      // "Signature verification: ok"
  bool succeeded = false;        // the last verdict line is "Succeeded"
  std::string problem;           // the first error osslsigncode or OpenSSL gave, or ""
};

OsslsigncodeReport ReadOsslsigncodeOutput(const std::string& output);

// A verify run that checked everything it was asked to and found it good.
bool VerifiedWhole(const OsslsigncodeReport& report, int exitStatus);

}  // namespace norr::publish
