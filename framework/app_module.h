#pragma once
// The application module: the instance handle and the message loop of each UI thread.
#include <windows.h>

#include <map>
#include <mutex>

class CMessageLoop;

class CAppModule {
 public:
  HRESULT Init(HINSTANCE hInstance);
  void Term();
  HINSTANCE GetModuleInstance() const { return m_hInstance; }

  BOOL AddMessageLoop(CMessageLoop* pLoop);  // not owned; for the calling thread
  BOOL RemoveMessageLoop();
  CMessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId()) const;

 private:
  HINSTANCE m_hInstance = nullptr;
  mutable std::mutex m_lock;
  std::map<DWORD, CMessageLoop*> m_loops;  // not owned
};

// The process-wide module.
CAppModule& GetAppModule();
