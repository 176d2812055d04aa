#include "trust/start_decision.h"

namespace {

bool IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

wchar_t LowerHex(wchar_t c) { return c >= L'A' && c <= L'F' ? c - L'A' + L'a' : c; }

const wchar_t* KindName(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::kUnsigned: return L"unsigned";
    case SignatureKind::kBroken: return L"broken signature";
    case SignatureKind::kSignedUntrusted: return L"signed, certificate not trusted";
    case SignatureKind::kSignedTrusted: return L"signed";
  }
  return L"?";
}

const wchar_t* RefusalName(TrustRefusal refusal) {
  switch (refusal) {
    case TrustRefusal::kNone: return L"allowed";
    case TrustRefusal::kBrokenSignature: return L"refused: the signature is broken";
    case TrustRefusal::kUnsigned: return L"refused: not signed";
    case TrustRefusal::kUntrustedCertificate: return L"refused: the certificate is not trusted";
    case TrustRefusal::kOtherPublisher: return L"refused: signed by another publisher";
    case TrustRefusal::kUnreadable: return L"refused: the file could not be read";
    case TrustRefusal::kUnverified: return L"refused: no digest and no trusted signature";
    case TrustRefusal::kDigestMismatch: return L"refused: not the configured SHA-256";
  }
  return L"?";
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::wstring NormalizeThumbprint(const std::wstring& text) {
  std::wstring digits;
  for (wchar_t c : text) {
    if (c == L' ' || c == L':') continue;
    // One foreign character rejects the whole text: "Example Ltd" stops at the x, so DecideStart
    // takes it as a name.
    if (!IsHexDigit(c)) return std::wstring();
    digits += LowerHex(c);
  }
  // A name made of hex letters, such as "Ada", gives 3 digits and so is no thumbprint either.
  return digits.size() == 64 ? digits : std::wstring();
}

TrustRefusal DecideStart(const SignatureCheck& check, const std::wstring& trustedPublisher) {
  // Must come before the empty-publisher test, or a build without a publisher would start broken
  // files.
  if (check.kind == SignatureKind::kBroken) return TrustRefusal::kBrokenSignature;
  if (trustedPublisher.empty()) return TrustRefusal::kNone;
  if (check.kind == SignatureKind::kUnsigned) return TrustRefusal::kUnsigned;
  // A pinned certificate is trusted for itself, whoever issued it.
  const std::wstring pinned = NormalizeThumbprint(trustedPublisher);
  // The kind is not looked at on this path, so a matching certificate passes even as
  // kSignedUntrusted. The comparison is exact and needs check.thumbprint in lowercase.
  if (!pinned.empty())
    return pinned == check.thumbprint ? TrustRefusal::kNone : TrustRefusal::kOtherPublisher;
  if (check.signer != trustedPublisher) return TrustRefusal::kOtherPublisher;
  // Anyone can make a certificate with any name: the name counts only when a trusted root
  // vouches for it.
  return check.kind == SignatureKind::kSignedTrusted ? TrustRefusal::kNone
                                                     : TrustRefusal::kUntrustedCertificate;
}

TrustRefusal DecideFetchedStart(const SignatureCheck& check, const std::wstring& trustedPublisher,
                                const std::string& expectedSha256, const std::string& fileSha256) {
  if (check.kind == SignatureKind::kBroken) return TrustRefusal::kBrokenSignature;
  if (!expectedSha256.empty()) {
    if (fileSha256.empty()) return TrustRefusal::kUnreadable;
    return EqualsNoCase(expectedSha256, fileSha256) ? TrustRefusal::kNone
                                                    : TrustRefusal::kDigestMismatch;
  }
  if (!trustedPublisher.empty()) return DecideStart(check, trustedPublisher);
  switch (check.kind) {
    case SignatureKind::kSignedTrusted: return TrustRefusal::kNone;
    case SignatureKind::kSignedUntrusted: return TrustRefusal::kUntrustedCertificate;
    default: return TrustRefusal::kUnverified;
  }
}

std::wstring DescribeStartDecision(const std::wstring& path, const SignatureCheck& check,
                                   TrustRefusal refusal) {
  std::wstring line = L"[Velomar] Start check - ";
  line += path;
  line += L" | ";
  line += KindName(check.kind);
  line += L" | signer: ";
  line += check.signer.empty() ? L"(none)" : check.signer;
  if (!check.thumbprint.empty()) line += L" sha256 " + check.thumbprint;
  line += L" | ";
  line += RefusalName(refusal);
  return line;
}
