#pragma once
// The platform's reading of a file's Authenticode signature: WinVerifyTrust without UI, then
// the signer's certificate chain checked against the trusted roots ourselves, since not every
// WinVerifyTrust does that (Wine's does not). Both check revocation.
#include <windows.h>

#include <string>

#include "trust/start_decision.h"

// hFile: the file, opened for reading; path: its name (WinVerifyTrust asks for both).
SignatureCheck ReadAuthenticode(HANDLE hFile, const std::wstring& path);

// What a WinVerifyTrust result says about the signature, before the chain is looked at.
SignatureKind ClassifyVerifyResult(LONG nResult);

// Whether a chain's error status lets the signer count as trusted: a revoked certificate never
// does; a revocation status that could not be learnt is soft-failed.
bool IsChainStatusTrusted(DWORD dwErrorStatus);
