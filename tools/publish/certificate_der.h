#pragma once
// The certificates a signature carries, as `openssl pkcs7 -print_certs` writes them: PEM
// blocks decoded, each with its SHA-256 thumbprint and the common names of its subject.
// Pure: a small DER reader, no crypto library.
#include <string>
#include <vector>

namespace norr::publish {

struct CarriedCertificate {
  std::string der;
  std::string thumbprint;                // SHA-256 of the DER, lowercase hex
  std::vector<std::string> commonNames;  // of the subject, UTF-8, in order
};

// Every "CERTIFICATE" block of the text; blocks that do not decode or parse are skipped.
std::vector<CarriedCertificate> ReadPemCertificates(const std::string& text);

// The subject's common names of a DER certificate; false when it is no certificate.
bool SubjectCommonNames(const std::string& der, std::vector<std::string>* names);

// Standard base64, whitespace ignored; false on any other character or a bad length.
bool DecodeBase64(const std::string& text, std::string* bytes);

}  // namespace norr::publish
