#pragma once
// Who must have signed the installer, as the program decides it: a certificate's common name
// (exactly), or the SHA-256 thumbprint of the signer's certificate. Pure.
#include <string>
#include <vector>

namespace norr::publish {

struct SignerRule {
  std::string name;        // the common name to match; empty with a thumbprint
  std::string thumbprint;  // 64 lowercase hex digits; empty with a name
};

// 64 hex digits in either case, spaces and colons ignored (as certificate viewers show them);
// "" when the text is not one.
std::string NormaliseThumbprint(const std::string& text);

// A text that reads as a thumbprint is one; anything else is a name.
SignerRule MakeSignerRule(const std::string& text);

// What the rule says of a signer: its certificate's common names and thumbprint. Several
// common names never match a name: which one counts would be a guess.
bool SignerMatches(const SignerRule& rule, const std::vector<std::string>& commonNames,
                   const std::string& thumbprint);

}  // namespace norr::publish
