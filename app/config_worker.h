#pragma once
// The start panel's configuration request, on a worker thread of its own. The worker reports
// to the panel only with synchronous message 2024 (handled on the user-interface thread while
// the worker waits): lParam 5 with the bar position, lParam 6 with the InitConfig result.
#include <windows.h>

#include <cstdint>

#include "config/config_init_callback.h"

// Message 2024's lParam values.
constexpr LPARAM kInitProgressReport = 5;
constexpr LPARAM kInitResultReport = 6;

// Progress of the request as bar positions for one panel window.
class CallBack : public IConfigInitCallback {
 public:
  explicit CallBack(HWND hWnd) : m_hWnd(hWnd) {}
  int OnConfigProgress(uint32_t nReceived, uint32_t nTotal, int nStatus, int nStage) override;

 private:
  HWND m_hWnd;  // sends to a window that is gone go nowhere
};

// Starts the request for the panel window; false when no thread could be started.
bool StartConfigWorker(HWND hPanel);

// True while a request started here has not yet delivered its result. The program may not
// destroy the process-wide objects the worker writes while this holds.
bool IsConfigWorkerRunning();
