/*
 * Collects OutputDebugString lines by playing the monitor's part on a thread of its own. The
 * constructor starts that thread only when every shared object could be opened. Listen copies the
 * text out of the shared buffer into a list, which Lines and Clear reach under the same lock.
 */
#include "debug_output_listener.h"

CDebugOutputListener::CDebugOutputListener() {
  m_hMutex = CreateMutexW(nullptr, FALSE, L"DBWinMutex");
  m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
  m_hBufferReady = CreateEventW(nullptr, FALSE, TRUE, L"DBWIN_BUFFER_READY");
  m_hDataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_hMapping) m_pBuffer = static_cast<const char*>(MapViewOfFile(m_hMapping, FILE_MAP_READ, 0, 0, 4096));
  if (m_hMutex && m_pBuffer && m_hBufferReady && m_hDataReady && m_hStop)
    m_hThread = CreateThread(nullptr, 0, &CDebugOutputListener::Listen, this, 0, nullptr);
}

CDebugOutputListener::~CDebugOutputListener() {
  if (m_hThread) {
    SetEvent(m_hStop);
    // The thread still uses the view and the events, so it must end before they are released.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
  if (m_pBuffer) UnmapViewOfFile(m_pBuffer);
  for (HANDLE handle : {m_hMutex, m_hMapping, m_hBufferReady, m_hDataReady, m_hStop})
    if (handle) CloseHandle(handle);
}

DWORD WINAPI CDebugOutputListener::Listen(void* pSelf) {
  auto* self = static_cast<CDebugOutputListener*>(pSelf);
  const HANDLE waits[] = {self->m_hDataReady, self->m_hStop};
  // When both events are set the lower index wins, so a line already waiting is stored before the
  // stop.
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
    const char* text = self->m_pBuffer + sizeof(DWORD);
    const std::string line(text, strnlen(text, 4096 - sizeof(DWORD)));
    {
      std::lock_guard<std::mutex> guard(self->m_lock);
      self->m_lines.push_back(line);
    }
    SetEvent(self->m_hBufferReady);
  }
  return 0;
}

std::vector<std::string> CDebugOutputListener::Lines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lines;
}

void CDebugOutputListener::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.clear();
}
