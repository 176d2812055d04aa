#pragma once
// Sends statistics requests away from the threads that produce them: a first-in, first-out
// queue of URLs and one worker thread that requests them one after another.
#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "config/http_download.h"

class CStatisticsMgr {
 public:
  CStatisticsMgr();
  // The process's reporter is never destroyed; an instance of a test stops its worker here.
  virtual ~CStatisticsMgr();
  CStatisticsMgr(const CStatisticsMgr&) = delete;
  CStatisticsMgr& operator=(const CStatisticsMgr&) = delete;

  // Starts the worker once; always true.
  bool StartReporter();
  // Any thread; never waits for the network. URLs queued before the start are sent after it.
  bool QueueReport(const std::wstring& url);

 private:
  static DWORD WINAPI WorkerThread(LPVOID pParam);
  void RunWorker();
  bool TakeNextReport(std::wstring* pUrl);
  void Send(const std::wstring& url);

  std::deque<std::wstring> m_queue;
  CRITICAL_SECTION m_queueLock;
  std::unique_ptr<norr::CHttpDownload> m_pTransfer;  // owned; the worker's alone
  HANDLE m_hThread;                                  // owned
  HANDLE m_hWakeEvent;                               // owned; manual reset
  LONG m_bStarted;
  volatile LONG m_bStopping;
};

// The process's reporter, allocated on first use and never destroyed; null when the
// allocation failed, in which case every event is dropped.
CStatisticsMgr* GetStatisticsMgr();
