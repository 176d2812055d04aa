// The manager's tick: elements' timers, and the pointer that left the window unseen.
#include "som_wnd_manager.h"

BOOL CSomWndManager::OnTimer(WPARAM wParam, LRESULT& lResult)
{
    if (wParam != SOM_TICK_TIMER) return FALSE;
    DispatchScope scope(*this);
    CheckHoverLeftWindow();
    // Elements added by a tick start ticking with the next one.
    const size_t nCount = m_wnds.size();
    for (size_t i = 0; i < nCount && i < m_wnds.size(); ++i) {
        if (CSomWnd* pWnd = m_wnds[i]) pWnd->OnTimer();
    }
    lResult = 1;
    return TRUE;
}

void CSomWndManager::CheckHoverLeftWindow()
{
    if (!m_pHoverWnd || m_pCaptureWnd) return;
    POINT ptScreen;
    if (!GetCursorPos(&ptScreen)) return;
    POINT ptClient = ptScreen;
    ScreenToClient(m_hHostWnd, &ptClient);
    RECT rcClient;
    GetClientRect(m_hHostWnd, &rcClient);
    if (PtInRect(&rcClient, ptClient) && WindowFromPoint(ptScreen) == m_hHostWnd) return;
    CSomWnd* pOld = m_pHoverWnd;
    m_pHoverWnd = nullptr;
    pOld->OnMouseLeave();
}
