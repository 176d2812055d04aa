#pragma once
// The Install command: open the installer with the shell; where Windows knows no program for
// its file type, fetch the maker's unpacker, run it elevated, wait for it and open the file
// again. The platform is reached through IInstallActions, so tests can play every answer.
#include <cstdint>
#include <string>

#include "trust/start_decision.h"

// The shell's answer when no program is associated with the file's type (SE_ERR_NOASSOC).
const intptr_t kShellNoAssociation = 31;

enum ElevatedRunResult {
  kElevatedRunRefused,      // not started: elevation refused or the file cannot run
  kElevatedRunEnded,        // started and ended
  kElevatedRunInterrupted,  // started; the program was asked to quit meanwhile
};

class IInstallActions {
 public:
  virtual ~IInstallActions() = default;
  virtual bool Exists(const std::wstring& path) = 0;
  // Whether the file may be started by the rule; when it may, it stays held against change
  // until the next start call (Open or RunElevatedAndWait) has returned.
  virtual TrustRefusal CheckBeforeStart(const std::wstring& path, const StartRule& rule) = 0;
  // The shell's "open"; its result code (above 32 is success).
  virtual intptr_t Open(const std::wstring& path) = 0;
  virtual bool Download(const std::wstring& url, const std::wstring& path) = 0;
  // "runas", then waits for the process to end.
  virtual ElevatedRunResult RunElevatedAndWait(const std::wstring& path) = 0;
  virtual void Pause(unsigned nMilliseconds) = 0;
  virtual bool Delete(const std::wstring& path) = 0;
};

struct InstallRequest {
  std::wstring target;      // the installer
  std::wstring saveDir;     // its directory
  std::wstring guid;        // the configuration GUID: an item of that name is opened instead
  std::wstring unpackLink;  // "Unpack_link"
  std::string unpackSha256;  // "Unpack_sha256"; empty: the tool needs a trusted signature
};

enum InstallOutcome {
  kInstallTargetMissing,            // nothing done: the file is gone
  kInstallOpened,                   // the shell took the file
  kInstallOpenFailed,               // the shell refused it for another reason than the type
  kInstallOpenedGuidItem,           // no program for the type; the GUID-named item was opened
  kInstallUnpackerDownloadFailed,   // no program for the type and no unpacker to be had
                                    // (or one found in the folder could not be removed)
  kInstallUnpackerRefused,          // the unpacker did not start (it stays on disk)
  kInstallUnpackerInterrupted,      // quit while the unpacker ran: nothing more is done
  kInstallReopened,                 // the unpacker ran, the file was opened again
  kInstallRefused,                  // a file to be started failed its signature check
};

const wchar_t kUnpackerFileName[] = L"Verazuvezevu_zarori.exe";

// The directory and a name joined with one separator; empty when the result would not fit a
// 260-character path buffer.
std::wstring CombinePath(const std::wstring& dir, const std::wstring& name);

// Every file is checked right before it is started; a refusal ends the command and its
// reason goes to *pRefusal.
InstallOutcome RunInstall(const InstallRequest& request, IInstallActions& actions,
                          TrustRefusal* pRefusal = nullptr);
