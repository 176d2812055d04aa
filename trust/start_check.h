#pragma once
// The check made right before the program starts anything it fetched (the installer, the
// unpacker, the game hall installer): the file is opened so that nobody can change or replace
// it until the start, its signature is read (and, for a program fetched beside the game, its
// SHA-256 taken from the held file) and judged against the publisher this build trusts, and
// the decision goes to the debugger channel with the signer found.
#include <string>

#include "framework/win_handles.h"
#include "trust/start_decision.h"

class CStartCheck {
 public:
  explicit CStartCheck(const std::wstring& path, const StartRule& rule = StartRule());
  CStartCheck(const CStartCheck&) = delete;
  CStartCheck& operator=(const CStartCheck&) = delete;

  bool Allowed() const { return m_refusal == TrustRefusal::kNone; }
  const std::wstring& Path() const { return m_path; }
  TrustRefusal Refusal() const { return m_refusal; }
  const SignatureCheck& Signature() const { return m_signature; }

 private:
  std::wstring m_path;
  CScopedFile m_file;  // held, without write or delete sharing, while the object lives
  SignatureCheck m_signature;
  TrustRefusal m_refusal = TrustRefusal::kUnreadable;
};

// The build's trusted publisher (empty: none); tests may set another.
const std::wstring& GetTrustedPublisher();
void SetTrustedPublisher(const std::wstring& publisher);
