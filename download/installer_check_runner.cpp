#include "download/installer_check_runner.h"

#include <utility>

struct CInstallerCheckRunner::Shared {
  InstallerCheckJob job;
  norr::ReadProgress progress;
  InstallerCheckOutcome outcome;
  HWND hNotify = nullptr;
  UINT nMessage = 0;
  WPARAM nNumber = 0;
};

namespace {

const DWORD kCancelWaitMs = 5000;

DWORD WINAPI RunCheckThread(LPVOID pParam) {
  std::unique_ptr<std::shared_ptr<CInstallerCheckRunner::Shared>> handOver(
      static_cast<std::shared_ptr<CInstallerCheckRunner::Shared>*>(pParam));
  const std::shared_ptr<CInstallerCheckRunner::Shared> shared = *handOver;
  shared->outcome = RunInstallerCheck(shared->job, &shared->progress);
  if (!shared->progress.bCancel) PostMessageW(shared->hNotify, shared->nMessage, shared->nNumber, 0);
  return 0;
}

}  // namespace

CInstallerCheckRunner::~CInstallerCheckRunner() { Cancel(); }

bool CInstallerCheckRunner::Start(HWND hNotify, UINT nMessage, CheckPurpose purpose,
                                  InstallerCheckJob job) {
  Cancel();
  auto shared = std::make_shared<Shared>();
  shared->job = std::move(job);
  shared->hNotify = hNotify;
  shared->nMessage = nMessage;
  shared->nNumber = ++m_nNumber;
  auto* pHandOver = new std::shared_ptr<Shared>(shared);
  HANDLE hThread = CreateThread(nullptr, 0, &RunCheckThread, pHandOver, 0, nullptr);
  if (hThread == nullptr) {
    delete pHandOver;
    return false;
  }
  m_hThread = hThread;
  m_pShared = shared;
  m_purpose = purpose;
  return true;
}

bool CInstallerCheckRunner::TakeOutcome(WPARAM nNumber, CheckPurpose* pPurpose,
                                        InstallerCheckOutcome* pOutcome) {
  if (!m_pShared || nNumber != m_pShared->nNumber) return false;
  // The message is posted after the outcome was written; the thread is about to end.
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  *pPurpose = m_purpose;
  *pOutcome = std::move(m_pShared->outcome);
  m_pShared.reset();
  m_purpose = CheckPurpose::kNone;
  return true;
}

void CInstallerCheckRunner::Cancel() {
  if (m_pShared) m_pShared->progress.bCancel = true;
  if (m_hThread) {
    WaitForSingleObject(m_hThread, kCancelWaitMs);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  m_pShared.reset();
  m_purpose = CheckPurpose::kNone;
}

int CInstallerCheckRunner::Percent() const {
  if (!m_pShared) return 0;
  const uint64_t nTotal = m_pShared->progress.nTotal;
  const uint64_t nDone = m_pShared->progress.nDone;
  return nTotal == 0 ? 0 : static_cast<int>(nDone * 100 / nTotal);
}
