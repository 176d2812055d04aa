/*
 * Decides whether a certificate fits the publisher's rule, which holds either a thumbprint or a
 * name. Both sides of a thumbprint comparison pass through the same normalisation.
 */
#include "tools/publish/signer_rule.h"

#include <cctype>

namespace norr::publish {

// "AB:CD" contributes "abcd"; one other character, or a total other than 64 digits, makes the
// result empty.
std::string NormaliseThumbprint(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return digits.size() == 64 ? digits : "";
}

SignerRule MakeSignerRule(const std::string& text) {
  SignerRule rule;
  rule.thumbprint = NormaliseThumbprint(text);
  if (rule.thumbprint.empty()) rule.name = text;
  return rule;
}

bool SignerMatches(const SignerRule& rule, const std::vector<std::string>& commonNames,
                   const std::string& thumbprint) {
  if (!rule.thumbprint.empty()) return NormaliseThumbprint(thumbprint) == rule.thumbprint;
  return !rule.name.empty() && commonNames.size() == 1 && commonNames.front() == rule.name;
}

}  // namespace norr::publish
