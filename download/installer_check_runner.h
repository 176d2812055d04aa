#pragma once
// Runs installer checks on a thread of their own, so that the window keeps answering while a
// file of many gigabytes is read; the window is told by a posted message when one ended.
#include <windows.h>

#include <memory>

#include "download/installer_check.h"

// What a check was started for: the window continues differently after each.
enum class CheckPurpose { kNone, kResume, kStart, kCompletion };

class CInstallerCheckRunner {
 public:
  CInstallerCheckRunner() = default;
  // Asks a running check to stop and waits a short while for it: the thread owns all it
  // touches, so one still inside the platform's signature check may end after us.
  ~CInstallerCheckRunner();
  CInstallerCheckRunner(const CInstallerCheckRunner&) = delete;
  CInstallerCheckRunner& operator=(const CInstallerCheckRunner&) = delete;

  // Starts a check; `nMessage` is posted to hNotify with wParam = the check's number when it
  // ended. A check still running is cancelled first. False when no thread could be started.
  bool Start(HWND hNotify, UINT nMessage, CheckPurpose purpose, InstallerCheckJob job);
  // The outcome of the check of that number, once its message came; false for a stale one.
  bool TakeOutcome(WPARAM nNumber, CheckPurpose* pPurpose, InstallerCheckOutcome* pOutcome);
  void Cancel();

  bool Busy() const { return m_purpose != CheckPurpose::kNone; }
  CheckPurpose Purpose() const { return m_purpose; }
  // How much of the file the running check has read, 0..100.
  int Percent() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> m_pShared;  // the running check's, shared with its thread
  HANDLE m_hThread = nullptr;          // owned
  CheckPurpose m_purpose = CheckPurpose::kNone;
  WPARAM m_nNumber = 0;
};
