// Which element a host message goes to: the pointer, the cursor, the buttons and the capture.
#include "som_wnd_manager.h"

#include <windowsx.h>

namespace {

POINT PointFromLParam(LPARAM lParam)
{
    // Signed: while the capture is held the pointer may be left of or above the window.
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

POINT RelativeTo(const CSomWnd* pWnd, POINT pt)
{
    return POINT{pt.x - pWnd->GetRect().left, pt.y - pWnd->GetRect().top};
}

} // namespace

BOOL CSomWndManager::HandleSomMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID)
{
    if (dwMsgMapID != 0) return FALSE;
    // After WM_DESTROY the window is going: none of its messages may bind the manager again,
    // or the next window of this host would find it taken.
    if (hWnd == m_hDyingWnd) {
        // The last message of a window; clearing the handle here lets a later window that gets the
        // same handle value bind.
        if (uMsg == WM_NCDESTROY) m_hDyingWnd = nullptr;
        return FALSE;
    }
    // The first message binds the window and starts the tick. WM_NCDESTROY may not, since no
    // WM_DESTROY would follow to unbind it.
    if (!m_hHostWnd && uMsg != WM_NCDESTROY) {
        m_hHostWnd = hWnd;
        SetTimer(hWnd, SOM_TICK_TIMER, kSomTickPeriodMs, nullptr);
    }
    switch (uMsg) {
    case WM_NOTIFY:
        return OnNotify(lParam, lResult);
    case WM_MOUSEMOVE:
        return OnMouseMove(lParam, lResult);
    case WM_ERASEBKGND:
        // Claims the erase is done: OnPaintMessage fills the background itself, after the
        // elements, which avoids flicker.
        lResult = 1;
        return TRUE;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return OnPaintMessage(hWnd, wParam, lResult);
    case WM_SETCURSOR:
        return OnSetCursor(lResult);
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return OnButtonMessage(uMsg, lParam, lResult);
    case WM_TIMER:
        return OnTimer(wParam, lResult);
    case WM_CAPTURECHANGED:
        return OnCaptureChanged(lResult);
    case WM_SETREDRAW:
        m_bRedraw = wParam != 0;
        return FALSE;
    case WM_DESTROY:
        OnDestroyHost();
        return FALSE;
    default:
        return FALSE;
    }
}

CSomWnd* CSomWndManager::HitTest(POINT pt) const
{
    // The first match wins, as DrawWnds lets earlier entries cover later ones. Hidden and disabled
    // elements are passed over, so the one beneath is hit.
    for (CSomWnd* pWnd : m_wnds) {
        if (pWnd && pWnd->IsVisible() && pWnd->IsEnabled() && PtInRect(&pWnd->GetRect(), pt)) return pWnd;
    }
    return nullptr;
}

void CSomWndManager::SetHover(CSomWnd* pWnd, POINT* ptInWnd)
{
    CSomWnd* pOld = m_pHoverWnd;
    // Set before the leave call, so that a RemoveWnd from inside it clears the field and the check
    // below fails.
    m_pHoverWnd = pWnd;
    if (pOld) pOld->OnMouseLeave();
    // The leave may have removed or deleted the new one.
    if (pWnd && m_pHoverWnd == pWnd) pWnd->OnMouseEnter(ptInWnd);
}

BOOL CSomWndManager::OnMouseMove(LPARAM lParam, LRESULT& lResult)
{
    const POINT pt = PointFromLParam(lParam);
    if (m_pCaptureWnd) {
        CSomWnd* pCapture = m_pCaptureWnd;
        POINT ptRel = RelativeTo(pCapture, pt);
        const bool bInside = PtInRect(&pCapture->GetRect(), pt) != FALSE;
        // The capture holder gets moves even outside its rectangle; crossing the edge only
        // switches the hover between it and none.
        if (bInside && !m_pHoverWnd) {
            m_pHoverWnd = pCapture;
            pCapture->OnMouseEnter(&ptRel);
        } else if (!bInside && m_pHoverWnd == pCapture) {
            m_pHoverWnd = nullptr;
            pCapture->OnMouseLeave();
        }
        // Enter or leave may have ended the capture or deleted the element, so pCapture is used
        // only while it is still the holder.
        lResult = m_pCaptureWnd == pCapture ? pCapture->OnMouseMove(&ptRel) : 0;
        return TRUE;
    }
    CSomWnd* pHit = HitTest(pt);
    POINT ptRel = pHit ? RelativeTo(pHit, pt) : pt;
    if (pHit != m_pHoverWnd) SetHover(pHit, &ptRel);
    if (pHit) {
        if (m_pHoverWnd == pHit) pHit->OnMouseMove(&ptRel);
        // Unhandled, so the host sees moves over an element too; moves over no element end here as
        // handled.
        return FALSE;
    }
    lResult = 0;
    return TRUE;
}

BOOL CSomWndManager::OnSetCursor(LRESULT& lResult)
{
    POINT pt;
    // HandleSomMessage passes no position for this message, so it is asked from the system, in
    // screen coordinates.
    if (!GetCursorPos(&pt) || !ScreenToClient(m_hHostWnd, &pt)) return FALSE;
    CSomWnd* pWnd = m_pCaptureWnd ? m_pCaptureWnd : HitTest(pt);
    if (!pWnd) return FALSE;
    POINT ptRel = RelativeTo(pWnd, pt);
    const BOOL bSet = pWnd->OnSetCursor(&ptRel);
    if (!bSet) return FALSE;
    lResult = bSet;
    return TRUE;
}

BOOL CSomWndManager::OnButtonMessage(UINT uMsg, LPARAM lParam, LRESULT& lResult)
{
    const POINT pt = PointFromLParam(lParam);
    auto dispatch = [uMsg](CSomWnd* pWnd, POINT* ptRel) -> BOOL {
        switch (uMsg) {
        case WM_LBUTTONDOWN:
            return pWnd->OnLButtonDown(ptRel);
        case WM_LBUTTONUP:
            return pWnd->OnLButtonUp(ptRel);
        default:
            return pWnd->OnLButtonDblClk(ptRel);
        }
    };
    // The holder's button messages always count as handled and its return value becomes the
    // result; without a capture a zero return passes the message on.
    if (m_pCaptureWnd) {
        POINT ptRel = RelativeTo(m_pCaptureWnd, pt);
        lResult = dispatch(m_pCaptureWnd, &ptRel);
        return TRUE;
    }
    CSomWnd* pHit = HitTest(pt);
    if (!pHit) return FALSE;
    POINT ptRel = RelativeTo(pHit, pt);
    if (!dispatch(pHit, &ptRel)) return FALSE;
    lResult = 0;
    return TRUE;
}

BOOL CSomWndManager::OnCaptureChanged(LRESULT& lResult)
{
    if (!m_pCaptureWnd) return FALSE;
    CSomWnd* pHolder = m_pCaptureWnd;
    // Cleared before the call, so a ReleaseWndCapture from inside OnCaptureLost returns at once
    // and the loss is reported once.
    m_pCaptureWnd = nullptr;
    pHolder->OnCaptureLost();
    lResult = 0;
    return TRUE;
}
