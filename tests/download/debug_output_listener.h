#pragma once
// Listens to the debugger channel of this process as a system-wide debug monitor does, so a
// test can read what the program wrote with OutputDebugString. Create it before the program
// writes its first line.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

class CDebugOutputListener {
 public:
  CDebugOutputListener();
  ~CDebugOutputListener();
  CDebugOutputListener(const CDebugOutputListener&) = delete;
  CDebugOutputListener& operator=(const CDebugOutputListener&) = delete;

  bool IsListening() const { return m_hThread != nullptr; }
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  static DWORD WINAPI Listen(void* pSelf);

  HANDLE m_hMutex = nullptr;        // owned
  HANDLE m_hMapping = nullptr;      // owned
  HANDLE m_hBufferReady = nullptr;  // owned
  HANDLE m_hDataReady = nullptr;    // owned
  HANDLE m_hStop = nullptr;         // owned
  HANDLE m_hThread = nullptr;       // owned
  const char* m_pBuffer = nullptr;  // view of the mapping: process id, then the text
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};
