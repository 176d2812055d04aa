#pragma once
// One check of the installer on disk, as the resume decision, Start and the end of the download
// need it: the signature read and the file held against change (when asked), then size and
// digests from one read of the file. Runs on any thread; reads nothing of the window's.
#include <windows.h>

#include <memory>
#include <string>

#include "digest/installer_digests.h"
#include "download/download_decisions.h"
#include "trust/start_check.h"

struct InstallerCheckJob {
  std::wstring path;
  uint64_t nExpectedSize = 0;
  std::string gameMd5;     // "GameMd5"; empty: not published
  std::string gameSha256;  // "GameSha256"; empty: not published
  // The engine's SHA-256 of the file it has just finished (lowercase hex; empty: none): the
  // bytes it wrote were hashed as they landed, so the file need not be read whole again.
  std::string knownSha256;
  bool bJudge = true;   // size and digests against the configuration
  bool bTrust = false;  // the signature check; the file stays held by the outcome's check
  // Tests: an event the check waits for before it reads anything (null: none).
  HANDLE hGate = nullptr;  // not owned
};

struct InstallerCheckOutcome {
  bool bCancelled = false;
  InstallerVerdict verdict = InstallerVerdict::kUnreadable;
  uint64_t nSize = 0;
  std::string md5Hex;     // as read ("" not asked or unreadable)
  std::string sha256Hex;  // as read or known ("" not asked or unreadable)
  std::unique_ptr<CStartCheck> pHold;  // owned; set when bTrust
};

InstallerCheckOutcome RunInstallerCheck(const InstallerCheckJob& job, norr::ReadProgress* pProgress);
