/*
 * Keeps a table from thread id to message loop behind one mutex; loops are added and removed under
 * the calling thread's id.
 */
#include "framework/app_module.h"

HRESULT CAppModule::Init(HINSTANCE hInstance) {
  m_hInstance = hInstance ? hInstance : GetModuleHandleW(nullptr);
  return S_OK;
}

void CAppModule::Term() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_loops.clear();
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* pLoop) {
  std::lock_guard<std::mutex> guard(m_lock);
  // emplace keeps an existing entry, so a second loop on the same thread gets FALSE until the
  // first is removed.
  return m_loops.emplace(GetCurrentThreadId(), pLoop).second;
}

BOOL CAppModule::RemoveMessageLoop() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_loops.erase(GetCurrentThreadId()) != 0;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_loops.find(threadId);
  return it == m_loops.end() ? nullptr : it->second;
}

CAppModule& GetAppModule() {
  static CAppModule module;
  return module;
}
