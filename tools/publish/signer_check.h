#pragma once
// Checks before publishing that the installer carries an intact Authenticode signature of the
// publisher the program will trust, with Debian's osslsigncode and openssl.
#include <string>

#include "tools/publish/command_runner.h"

namespace norr::publish {

struct SignerCheckRequest {
  std::string installerPath;
  std::string signer;  // a common name or a SHA-256 thumbprint, as NORR_TRUSTED_PUBLISHER
  std::string caFile;  // roots for a name's chain; "" for the system's
};

// "" when the signature verifies and its signer is the one named; otherwise why not.
std::string CheckInstallerSigner(const SignerCheckRequest& request, const CommandRunner& run = RunCommand);

}  // namespace norr::publish
