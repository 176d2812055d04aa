/*
 * Run pulls the whole thread's messages and passes them through PreTranslateMessage, which walks
 * the filter list from its end; only unconsumed ones reach a window procedure.
 */
#include "framework/message_loop.h"

#include <algorithm>

void CMessageLoop::AddMessageFilter(CMessageFilter* pFilter) {
  if (pFilter) m_filters.push_back(pFilter);
}

void CMessageLoop::RemoveMessageFilter(CMessageFilter* pFilter) {
  auto it = std::find(m_filters.begin(), m_filters.end(), pFilter);
  // Takes out one entry: a filter added twice stays registered once, and an unknown pointer is
  // ignored.
  if (it != m_filters.end()) m_filters.erase(it);
}

BOOL CMessageLoop::PreTranslateMessage(MSG* pMsg) {
  // Copy: a filter may remove itself (or others) while it runs.
  const std::vector<CMessageFilter*> filters = m_filters;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    if ((*it)->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

int CMessageLoop::Run() {
  MSG msg = {};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) continue;
    if (!got) break;
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return static_cast<int>(msg.wParam);
}
