#pragma once
// Whether a program the downloader fetched may be started, from what its signature says and
// the publisher this build trusts. Pure: the platform's reading is in authenticode_win.
#include <string>

enum class SignatureKind {
  kUnsigned,        // no signature, or a file type that cannot carry one
  kBroken,          // a signature whose digest or structure fails: changed after signing
  kSignedUntrusted, // intact, but its certificate does not chain to a trusted root
  kSignedTrusted,   // intact and chained to a trusted root
};

struct SignatureCheck {
  SignatureKind kind = SignatureKind::kUnsigned;
  std::wstring signer;      // the signer's common name; empty when none was read
  std::wstring thumbprint;  // SHA-256 of the signer's certificate, lowercase hex; or empty
};

enum class TrustRefusal {
  kNone = 0,             // may start
  kBrokenSignature,      // never started, whatever the build trusts
  kUnsigned,             // a trusted publisher is set and the file carries no signature
  kUntrustedCertificate, // signed with the right name by a certificate nobody vouches for
  kOtherPublisher,       // signed by someone else than the trusted publisher
  kUnreadable,           // the file could not be opened for the check
  kUnverified,           // fetched beside the game with no digest and no trusted signature
  kDigestMismatch,       // its SHA-256 is not the one the configuration gives
};

// What a start must satisfy. The game installer is judged by its own digests and size at the
// end of the download; programs fetched beside it (the game hall installer, the unpack tool)
// come with nothing of that kind, so they are verified here.
struct StartRule {
  bool bFetched = false;
  std::string sha256;  // the configuration's SHA-256 for it, hex in either case; empty: none
};

// The trusted publisher is a common name or a SHA-256 thumbprint (64 hex digits, either
// case, pairs optionally separated by spaces or colons); empty: none is set.
TrustRefusal DecideStart(const SignatureCheck& check, const std::wstring& trustedPublisher);

// A fetched program starts when its SHA-256 matches the configured one; without one, when its
// signature is intact, chains to a trusted root and, where a publisher is set, is that
// publisher's. fileSha256: the file's SHA-256 in lowercase hex ("" when it could not be read).
TrustRefusal DecideFetchedStart(const SignatureCheck& check, const std::wstring& trustedPublisher,
                                const std::string& expectedSha256, const std::string& fileSha256);

// The thumbprint as 64 lowercase hex digits; empty when the text is not one.
std::wstring NormalizeThumbprint(const std::wstring& text);

// A line for the debugger channel: the decision and the signer found.
std::wstring DescribeStartDecision(const std::wstring& path, const SignatureCheck& check,
                                   TrustRefusal refusal);
