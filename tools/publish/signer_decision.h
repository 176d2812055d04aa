#pragma once
// Whether the installer's signature is the one the publisher named, from one verify run of
// osslsigncode that pinned a certificate with "-require-leaf-hash". Pure.
#include <string>
#include <vector>

#include "tools/publish/certificate_der.h"
#include "tools/publish/osslsigncode_output.h"
#include "tools/publish/signer_rule.h"

namespace norr::publish {

struct SignerVerdict {
  bool accepted = false;
  std::string problem;  // why not, for the publisher
};

struct VerifyRun {
  std::string pinnedThumbprint;  // what "-require-leaf-hash" asked for
  OsslsigncodeReport report;
  int exitStatus = -1;
  std::string roots;  // which roots the chain was checked against, for the message
};

// The rule as the publisher wrote it, for messages.
std::string DescribeRule(const SignerRule& rule);

SignerVerdict DecideSigner(const SignerRule& rule, const VerifyRun& run,
                           const std::vector<CarriedCertificate>& carried);

// Why a signature could not even be read, from what `extract-signature` printed; "" when the
// output says nothing the publisher could act on.
std::string UnreadableSignatureProblem(const OsslsigncodeReport& report);

}  // namespace norr::publish
