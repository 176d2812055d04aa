// The element list and its lifetime, the capture, the element geometry and the messages
// elements send to the host.
#include "som_wnd_manager.h"

#include <algorithm>

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

} // namespace

CSomWndManager::DispatchScope::DispatchScope(CSomWndManager& manager) : m_manager(manager)
{
    ++m_manager.m_nDispatchDepth;
}

CSomWndManager::DispatchScope::~DispatchScope()
{
    if (--m_manager.m_nDispatchDepth > 0) return;
    std::vector<CSomWnd*>& wnds = m_manager.m_wnds;
    wnds.erase(std::remove(wnds.begin(), wnds.end(), nullptr), wnds.end());
}

CSomWndManager::~CSomWndManager()
{
    for (CSomWnd* pWnd : m_wnds) {
        if (pWnd && pWnd->GetManager() == this) pWnd->ForgetManager();
    }
}

size_t CSomWndManager::IndexOf(const CSomWnd* pWnd) const
{
    return static_cast<size_t>(std::find(m_wnds.begin(), m_wnds.end(), pWnd) - m_wnds.begin());
}

void CSomWndManager::ClearList()
{
    if (m_nDispatchDepth > 0) {
        std::fill(m_wnds.begin(), m_wnds.end(), nullptr);
    } else {
        m_wnds.clear();
    }
}

void CSomWndManager::AddWnd(CSomWnd* pWnd)
{
    m_wnds.push_back(pWnd);
}

void CSomWndManager::RemoveWnd(CSomWnd* pWnd)
{
    const size_t nIndex = IndexOf(pWnd);
    if (nIndex == m_wnds.size()) {
        // Not listed: nothing of the manager may keep pointing at it.
        RemoveToolTips(pWnd);
        if (m_pCaptureWnd == pWnd) m_pCaptureWnd = nullptr;
        if (m_pHoverWnd == pWnd) m_pHoverWnd = nullptr;
        if (pWnd->GetManager() == this) pWnd->ForgetManager();
        return;
    }
    DispatchScope scope(*this);
    // The element hears that it loses the capture and the pointer. Either call may delete it
    // (its destructor removes it, leaving its entry null), so its entry is looked at after each.
    if (pWnd == m_pCaptureWnd) {
        ReleaseWndCapture(pWnd);
        if (m_pCaptureWnd == pWnd) {
            m_pCaptureWnd = nullptr;
            pWnd->OnCaptureLost();
        }
    }
    if (m_wnds[nIndex] != pWnd) return;
    if (pWnd == m_pHoverWnd) {
        m_pHoverWnd = nullptr;
        pWnd->OnMouseLeave();
    }
    if (m_wnds[nIndex] != pWnd) return;
    // Every entry: AddWnd does not refuse an element twice.
    for (size_t i = nIndex; i < m_wnds.size(); ++i) {
        if (m_wnds[i] == pWnd) m_wnds[i] = nullptr;
    }
    RemoveToolTips(pWnd);
    if (pWnd->GetManager() == this) pWnd->ForgetManager();
}

void CSomWndManager::SetWndCapture(CSomWnd* pWnd)
{
    if (m_pCaptureWnd) {
        CSomWnd* pOld = m_pCaptureWnd;
        m_pCaptureWnd = nullptr;
        pOld->OnCaptureLost();
    }
    m_pCaptureWnd = pWnd;
    if (m_hHostWnd && GetCapture() != m_hHostWnd) SetCapture(m_hHostWnd);
}

void CSomWndManager::ReleaseWndCapture(CSomWnd* pWnd)
{
    if (pWnd != m_pCaptureWnd) return;
    // WM_CAPTURECHANGED follows and tells the holder.
    if (GetCapture() == m_hHostWnd && m_hHostWnd) {
        ReleaseCapture();
    } else if (m_pCaptureWnd) {
        // The system capture is already gone (or never came): end the element capture here.
        m_pCaptureWnd = nullptr;
        pWnd->OnCaptureLost();
    }
}

LRESULT CSomWndManager::SendMsg(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return m_hHostWnd ? SendMessageW(m_hHostWnd, uMsg, wParam, lParam) : 0;
}

LRESULT CSomWndManager::SendCommand(CSomWnd* pWnd, UINT nCode, UINT nId)
{
    return SendMsg(WM_COMMAND, (WPARAM(nCode & 0xFFFF) << 16) | (nId & 0xFFFF), reinterpret_cast<LPARAM>(pWnd));
}

BOOL CSomWndManager::PostMsg(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return m_hHostWnd ? PostMessageW(m_hHostWnd, uMsg, wParam, lParam) : FALSE;
}

void CSomWndManager::ApplyGeometry(CSomWnd* pWnd, const RECT& rcNew)
{
    const RECT rcOld = pWnd->GetRect();
    if (SameRect(rcOld, rcNew)) return;
    const bool bVisible = pWnd->IsVisible() != FALSE;
    const bool bMoved = rcOld.left != rcNew.left || rcOld.top != rcNew.top;
    const bool bSized = (rcOld.right - rcOld.left) != (rcNew.right - rcNew.left) ||
                        (rcOld.bottom - rcOld.top) != (rcNew.bottom - rcNew.top);
    if (bVisible && m_hHostWnd) InvalidateRect(m_hHostWnd, &rcOld, FALSE);
    pWnd->SetRectFromManager(rcNew);
    if (bMoved) pWnd->OnMove(rcNew.left, rcNew.top);
    if (bSized) pWnd->OnSize(rcNew.right - rcNew.left, rcNew.bottom - rcNew.top);
    if (bVisible && m_hHostWnd) {
        InvalidateRect(m_hHostWnd, &pWnd->GetRect(), FALSE);
        if (m_bImmediate) UpdateWindow(m_hHostWnd);
    }
}

void CSomWndManager::MoveWnd(CSomWnd* pWnd, int x, int y, int cx, int cy)
{
    ApplyGeometry(pWnd, RECT{x, y, x + cx, y + cy});
}

void CSomWndManager::SizeWnd(CSomWnd* pWnd, int cx, int cy)
{
    const RECT& rc = pWnd->GetRect();
    ApplyGeometry(pWnd, RECT{rc.left, rc.top, rc.left + cx, rc.top + cy});
}

void CSomWndManager::SetWndPos(CSomWnd* pWnd, int x, int y)
{
    const RECT& rc = pWnd->GetRect();
    ApplyGeometry(pWnd, RECT{x, y, x + (rc.right - rc.left), y + (rc.bottom - rc.top)});
}

void CSomWndManager::OnDestroyHost()
{
    m_hDyingWnd = m_hHostWnd;
    KillTimer(m_hHostWnd, SOM_TICK_TIMER);
    DispatchScope scope(*this);
    if (m_pHoverWnd) {
        CSomWnd* pOld = m_pHoverWnd;
        m_pHoverWnd = nullptr;
        pOld->OnMouseLeave();
    }
    if (m_pCaptureWnd) {
        CSomWnd* pOld = m_pCaptureWnd;
        m_pCaptureWnd = nullptr;
        pOld->OnCaptureLost();
    }
    for (size_t i = 0; i < m_wnds.size(); ++i) {
        CSomWnd* pWnd = m_wnds[i];
        if (!pWnd) continue;
        pWnd->OnDestroy();
        // An element may delete itself in OnDestroy; its entry is null then.
        if (m_wnds[i] == pWnd) pWnd->DetachFromManager();
    }
    ClearTools();
    m_bRedraw = TRUE;
    m_bImmediate = TRUE;
    m_hHostWnd = nullptr;
    m_pCaptureWnd = nullptr;
    m_pHoverWnd = nullptr;
    ClearList();
}
