/*
 * Callers append URLs under a lock; the worker copies one out, releases the lock and only then
 * sends it, so a slow request does not hold up QueueReport. The worker uses the wake event and the
 * transfer object without checking them, which is why StartReporter creates both before the
 * thread. Stopping abandons URLs still in the queue.
 */
#include "stats/statistics_mgr.h"

#include <new>

namespace {

const DWORD kSendSpacingMs = 10;
const DWORD kIdleWaitMs = 100;
const uint32_t kSendTimeoutMs = 10000;

// Releases the section on each way out of a scope, including the early return in TakeNextReport
// and an exception from push_back.
class CQueueLock {
 public:
  explicit CQueueLock(CRITICAL_SECTION* pLock) : m_pLock(pLock) { EnterCriticalSection(m_pLock); }
  ~CQueueLock() { LeaveCriticalSection(m_pLock); }
  CQueueLock(const CQueueLock&) = delete;
  CQueueLock& operator=(const CQueueLock&) = delete;

 private:
  CRITICAL_SECTION* m_pLock;  // not owned
};

}  // namespace

CStatisticsMgr::CStatisticsMgr()
    : m_hThread(nullptr), m_hWakeEvent(nullptr), m_bStarted(0), m_bStopping(0) {
  InitializeCriticalSection(&m_queueLock);
}

CStatisticsMgr::~CStatisticsMgr() {
  if (m_hThread != nullptr) {
    // The worker uses this object: it must be gone before the object is.
    InterlockedExchange(&m_bStopping, 1);
    SetEvent(m_hWakeEvent);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
  if (m_hWakeEvent != nullptr) CloseHandle(m_hWakeEvent);
  DeleteCriticalSection(&m_queueLock);
}

bool CStatisticsMgr::StartReporter() {
  if (m_bStarted) return true;
  m_hWakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_pTransfer.reset(new norr::CHttpDownload());
  m_pTransfer->SetAllTimeouts(kSendTimeoutMs);
  m_hThread = CreateThread(nullptr, 0, &CStatisticsMgr::WorkerThread, this, 0, nullptr);
  m_bStarted = 1;
  return true;
}

bool CStatisticsMgr::QueueReport(const std::wstring& url) {
  CQueueLock lock(&m_queueLock);
  // Nothing is signalled here: an idle worker finds the URL once its wait of up to 100 ms runs
  // out.
  m_queue.push_back(url);
  return true;
}

bool CStatisticsMgr::TakeNextReport(std::wstring* pUrl) {
  CQueueLock lock(&m_queueLock);
  if (m_queue.empty()) return false;
  *pUrl = m_queue.front();
  m_queue.pop_front();
  return true;
}

DWORD WINAPI CStatisticsMgr::WorkerThread(LPVOID pParam) {
  static_cast<CStatisticsMgr*>(pParam)->RunWorker();
  return 0;
}

void CStatisticsMgr::Send(const std::wstring& url) {
  // A report is attempted once; no failure of it may stop the reports after it.
  try {
    m_pTransfer->DownloadToFile(url.c_str(), nullptr);
  } catch (...) {
  }
}

void CStatisticsMgr::RunWorker() {
  while (!m_bStopping) {
    std::wstring url;
    while (!m_bStopping && TakeNextReport(&url)) {
      Send(url);
      Sleep(kSendSpacingMs);
    }
    // The event is manual reset, so without the reset each later wait would return at once and the
    // loop would spin.
    if (WaitForSingleObject(m_hWakeEvent, kIdleWaitMs) == WAIT_OBJECT_0 && !m_bStopping)
      ResetEvent(m_hWakeEvent);
  }
}

CStatisticsMgr* GetStatisticsMgr() {
  // A failed allocation is not retried: the static keeps the null.
  static CStatisticsMgr* s_pReporter = new (std::nothrow) CStatisticsMgr();
  return s_pReporter;
}
