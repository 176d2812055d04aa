#include "trust/authenticode_win.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "trust/platform_sha256.h"

namespace {

// Revocation as Windows' default Authenticode policy checks code: every certificate of the
// chain but the root, from the cache or online where the list can be reached. A revoked
// certificate is refused; a status that cannot be learnt (offline, or a certificate that names
// no list) soft-fails, as that policy's default offline-ok flags for individual and commercial
// publishers let it.
const DWORD kIgnoredChainErrors = CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                  CERT_TRUST_IS_OFFLINE_REVOCATION;

// WinVerifyTrust's state, closed once.
class CTrustState {
 public:
  CTrustState(HANDLE hFile, const std::wstring& path) {
    m_file.cbStruct = sizeof(m_file);
    m_file.pcwszFilePath = path.c_str();
    m_file.hFile = hFile;
    m_data.cbStruct = sizeof(m_data);
    m_data.dwUIChoice = WTD_UI_NONE;
    m_data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    m_data.dwUnionChoice = WTD_CHOICE_FILE;
    m_data.pFile = &m_file;
    m_data.dwStateAction = WTD_STATEACTION_VERIFY;
    m_data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    m_nResult = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
  }
  ~CTrustState() {
    m_data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
  }
  CTrustState(const CTrustState&) = delete;
  CTrustState& operator=(const CTrustState&) = delete;

  LONG Result() const { return m_nResult; }
  // Null when WinVerifyTrust left no state, so the caller has to check.
  CRYPT_PROVIDER_DATA* Provider() const {
    return m_data.hWVTStateData ? WTHelperProvDataFromStateData(m_data.hWVTStateData) : nullptr;
  }

 private:
  GUID m_action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO m_file = {};
  WINTRUST_DATA m_data = {};
  LONG m_nResult = TRUST_E_NOSIGNATURE;
};

// Gives an empty string when the subject has no common name, and cuts a name longer than 255
// characters.
std::wstring CommonName(PCCERT_CONTEXT pCert) {
  wchar_t name[256] = {};
  CertGetNameStringW(pCert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name,
                     256);
  return name;
}

// The SHA-256 of the encoded certificate as 64 lowercase hex digits, a byte 0xAF giving "af". It
// differs from the SHA-1 thumbprint that Windows shows. A failed hash gives an empty string, which
// a caller must not take for a match.
std::wstring Thumbprint(PCCERT_CONTEXT pCert) {
  uint8_t digest[32] = {};
  if (!PlatformSha256(pCert->pbCertEncoded, pCert->cbCertEncoded, digest)) return std::wstring();
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring hex;
  for (uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

// The signer's chain, built at the time the signature is verified as of (its timestamp when
// it has one), with the certificates the signature carries, for code signing.
bool ChainsToTrustedRoot(PCCERT_CONTEXT pCert, CRYPT_PROVIDER_DATA* pProvider,
                         CRYPT_PROVIDER_SGNR* pSigner) {
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  HCERTSTORE hCarried = pProvider->chStores > 0 ? pProvider->pahStores[0] : nullptr;
  PCCERT_CHAIN_CONTEXT pChain = nullptr;
  if (!CertGetCertificateChain(nullptr, pCert, &pSigner->sftVerifyAsOf, hCarried, &para,
                               CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &pChain))
    return false;
  const bool bTrusted = IsChainStatusTrusted(pChain->TrustStatus.dwErrorStatus);
  CertFreeCertificateChain(pChain);
  return bTrusted;
}

}  // namespace

bool IsChainStatusTrusted(DWORD dwErrorStatus) {
  return (dwErrorStatus & ~kIgnoredChainErrors) == 0;
}

SignatureKind ClassifyVerifyResult(LONG nResult) {
  switch (static_cast<HRESULT>(nResult)) {
    case ERROR_SUCCESS:
      return SignatureKind::kSignedTrusted;
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
      return SignatureKind::kUnsigned;
    // Intact, but the certificate is not one the system vouches for.
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
    case CERT_E_WRONG_USAGE:
    case CERT_E_UNTRUSTEDCA:
      return SignatureKind::kSignedUntrusted;
    // The status could not be learnt: the chain built below decides, revocation included.
    case CERT_E_REVOCATION_FAILURE:
      return SignatureKind::kSignedTrusted;
    // A bad digest, a bad signature, a revoked or explicitly distrusted certificate, and
    // anything unknown: refused.
    default:
      return SignatureKind::kBroken;
  }
}

SignatureCheck ReadAuthenticode(HANDLE hFile, const std::wstring& path) {
  SignatureCheck check;
  CTrustState state(hFile, path);
  check.kind = ClassifyVerifyResult(state.Result());
  // Without a signature there is no signer to read, so the name and thumbprint stay unset.
  if (check.kind == SignatureKind::kUnsigned) return check;
  CRYPT_PROVIDER_DATA* pProvider = state.Provider();
  CRYPT_PROVIDER_SGNR* pSigner =
      pProvider ? WTHelperGetProvSignerFromChain(pProvider, 0, FALSE, 0) : nullptr;
  if (pSigner == nullptr || pSigner->csCertChain == 0 || pSigner->pasCertChain == nullptr ||
      pSigner->pasCertChain[0].pCert == nullptr) {
    // A signature whose signer cannot be read vouches for nothing.
    if (check.kind == SignatureKind::kSignedTrusted) check.kind = SignatureKind::kBroken;
    // The other kinds are returned as they were, with no name or thumbprint.
    return check;
  }
  // Element 0 is the signer's own certificate; its issuers follow.
  PCCERT_CONTEXT pCert = pSigner->pasCertChain[0].pCert;
  // The name and thumbprint are filled in for kBroken and kSignedUntrusted too, so a caller must
  // look at the kind before relying on them.
  check.signer = CommonName(pCert);
  check.thumbprint = Thumbprint(pCert);
  if (check.kind == SignatureKind::kSignedTrusted && !ChainsToTrustedRoot(pCert, pProvider, pSigner))
    check.kind = SignatureKind::kSignedUntrusted;
  return check;
}
