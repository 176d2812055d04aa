#include "app/config_worker.h"

#include "app/start_panel_decisions.h"
#include "config/downloader_config.h"
#include "framework/command_ids.h"

namespace {

volatile LONG g_nRunningWorkers = 0;

DWORD WINAPI ConfigWorkerThread(LPVOID pWindow) {
  const HWND hPanel = static_cast<HWND>(pWindow);
  CallBack callback(hPanel);
  CDownloaderConfig& config = GetDownloaderConfig();
  const int nResult = config.InitConfig(&callback);
  // Here, not on the panel's thread: a mirror that does not answer must not freeze a window.
  if (ResultMayBeReady(nResult)) config.MeasureInstallerSize();
  SendMessageW(hPanel, kMsgInitProgress, static_cast<WPARAM>(nResult), kInitResultReport);
  InterlockedDecrement(&g_nRunningWorkers);
  return 0;
}

}  // namespace

int CallBack::OnConfigProgress(uint32_t nReceived, uint32_t nTotal, int nStatus, int nStage) {
  int nPosition = 0;
  if (ConfigProgressPosition(nReceived, nTotal, nStatus, nStage, &nPosition))
    SendMessageW(m_hWnd, kMsgInitProgress, static_cast<WPARAM>(nPosition), kInitProgressReport);
  return 0;
}

bool StartConfigWorker(HWND hPanel) {
  InterlockedIncrement(&g_nRunningWorkers);
  HANDLE hThread = CreateThread(nullptr, 0, &ConfigWorkerThread, hPanel, 0, nullptr);
  if (!hThread) {
    InterlockedDecrement(&g_nRunningWorkers);
    return false;
  }
  // The thread runs on its own; nothing waits for it.
  CloseHandle(hThread);
  return true;
}

bool IsConfigWorkerRunning() { return InterlockedCompareExchange(&g_nRunningWorkers, 0, 0) != 0; }
