#include "som_wnd_manager.h"

#include <windowsx.h>

#include <algorithm>

namespace {

constexpr int kBufferWidth = 1024;
constexpr int kBufferHeight = 128;

POINT PointFromLParam(LPARAM lParam)
{
    // Signed: while the capture is held the pointer may be left of or above the window.
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

POINT RelativeTo(const CSomWnd* pWnd, POINT pt)
{
    return POINT{pt.x - pWnd->GetRect().left, pt.y - pWnd->GetRect().top};
}

bool SameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

// Off-screen buffer for composing a transparent element over the host background.
class CompositionBuffer {
public:
    CompositionBuffer()
    {
        HDC hScreen = GetDC(nullptr);
        m_hDC = CreateCompatibleDC(hScreen);
        m_hBitmap = CreateCompatibleBitmap(hScreen, kBufferWidth, kBufferHeight);
        ReleaseDC(nullptr, hScreen);
        if (m_hDC && m_hBitmap) m_hOld = SelectObject(m_hDC, m_hBitmap);
    }
    ~CompositionBuffer()
    {
        if (m_hOld) SelectObject(m_hDC, m_hOld);
        if (m_hBitmap) DeleteObject(m_hBitmap);
        if (m_hDC) DeleteDC(m_hDC);
    }
    CompositionBuffer(const CompositionBuffer&) = delete;
    CompositionBuffer& operator=(const CompositionBuffer&) = delete;
    bool Usable() const { return m_hOld != nullptr; }
    HDC Dc() const { return m_hDC; }

private:
    HDC m_hDC = nullptr;          // owned
    HBITMAP m_hBitmap = nullptr;  // owned
    HGDIOBJ m_hOld = nullptr;
};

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

void CSomWndManager::InvalidateWnd(CSomWnd* pWnd, const RECT* pPart, BOOL bForce, int nSegment)
{
    if (!m_bRedraw || !m_hHostWnd) return;
    const BOOL bVisible = pWnd->IsVisible();
    const BOOL bBackgroundUnder = bVisible ? pWnd->IsTransparent() : bForce;
    if (!bVisible && !bForce) return;

    RECT rcArea = pWnd->GetRect();
    if (pPart) {
        RECT rcPart = *pPart;
        OffsetRect(&rcPart, pWnd->GetRect().left, pWnd->GetRect().top);
        if (!IntersectRect(&rcArea, &rcPart, &pWnd->GetRect())) return;
    } else if (IsRectEmpty(&rcArea)) {
        return;
    }

    if (!m_bImmediate) {
        InvalidateRect(m_hHostWnd, &rcArea, FALSE);
        return;
    }
    HDC hDC = GetDC(m_hHostWnd);
    if (!hDC) return;
    IntersectClipRect(hDC, rcArea.left, rcArea.top, rcArea.right, rcArea.bottom);
    PaintWnd(hDC, pWnd, bVisible, bBackgroundUnder, FALSE, nSegment);
    ReleaseDC(m_hHostWnd, hDC);
}

UINT CSomWndManager::AddToolTip(CSomWnd* pWnd, UINT nKey, const RECT* pRect)
{
    return AddToolEntry(pWnd, nKey, pRect);
}

void CSomWndManager::RemoveToolTips(CSomWnd* pWnd)
{
    RemoveToolEntries(pWnd);
}

void CSomWndManager::BeginUpdate()
{
    m_bImmediate = FALSE;
}

void CSomWndManager::EndUpdate()
{
    m_bImmediate = TRUE;
    if (m_bRedraw && m_hHostWnd) UpdateWindow(m_hHostWnd);
}

void CSomWndManager::DrawBackground(HDC hDC, const RECT* pRect)
{
    if (!m_hHostWnd) return;
    HBRUSH hBrush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(m_hHostWnd, GCLP_HBRBACKGROUND));
    if (!hBrush) return;
    RECT rc;
    if (pRect) {
        rc = *pRect;
    } else {
        GetClipBox(hDC, &rc);
    }
    FillRect(hDC, &rc, hBrush);
}

void CSomWndManager::DrawWnds(HDC hDC, const RECT& rc)
{
    DispatchScope scope(*this);
    for (size_t i = 0; i < m_wnds.size(); ++i) {
        CSomWnd* pWnd = m_wnds[i];
        RECT rcMeet;
        if (!pWnd) continue;
        if (!pWnd->IsVisible() || !IntersectRect(&rcMeet, &pWnd->GetRect(), &rc)) continue;
        PaintWnd(hDC, pWnd, TRUE, pWnd->IsTransparent(), TRUE, 0);
    }
}

void CSomWndManager::PaintInto(HDC hDC, CSomWnd* pWnd, int nSegment)
{
    POINT ptOld;
    OffsetViewportOrgEx(hDC, pWnd->GetRect().left, pWnd->GetRect().top, &ptOld);
    pWnd->OnPaint(hDC, -1, nSegment);
    SetViewportOrgEx(hDC, ptOld.x, ptOld.y, nullptr);
}

void CSomWndManager::PaintWnd(HDC hDC, CSomWnd* pWnd, BOOL bVisible, BOOL bBackgroundUnder, BOOL bExclude,
                              int nSegment)
{
    const RECT rc = pWnd->GetRect();
    const int cx = rc.right - rc.left;
    const int cy = rc.bottom - rc.top;
    CompositionBuffer buffer;
    const bool bUseBuffer = bBackgroundUnder && bVisible && buffer.Usable() && cx <= kBufferWidth &&
                            cy <= kBufferHeight;
    if (bBackgroundUnder) {
        if (bUseBuffer) {
            SetViewportOrgEx(buffer.Dc(), -rc.left, -rc.top, nullptr);
            DrawBackground(buffer.Dc(), &rc);
        } else {
            DrawBackground(hDC, &rc);
        }
    }
    if (!bVisible) return;
    if (bUseBuffer) {
        SetViewportOrgEx(buffer.Dc(), 0, 0, nullptr);
        pWnd->OnPaint(buffer.Dc(), -1, nSegment);
        BitBlt(hDC, rc.left, rc.top, cx, cy, buffer.Dc(), 0, 0, SRCCOPY);
    } else {
        PaintInto(hDC, pWnd, nSegment);
    }
    if (bExclude) ExcludeClipRect(hDC, rc.left, rc.top, rc.right, rc.bottom);
}

CSomWnd* CSomWndManager::HitTest(POINT pt) const
{
    for (CSomWnd* pWnd : m_wnds) {
        if (pWnd && pWnd->IsVisible() && pWnd->IsEnabled() && PtInRect(&pWnd->GetRect(), pt)) return pWnd;
    }
    return nullptr;
}

void CSomWndManager::SetHover(CSomWnd* pWnd, POINT* ptInWnd)
{
    CSomWnd* pOld = m_pHoverWnd;
    m_pHoverWnd = pWnd;
    if (pOld) pOld->OnMouseLeave();
    // The leave may have removed or deleted the new one.
    if (pWnd && m_pHoverWnd == pWnd) pWnd->OnMouseEnter(ptInWnd);
}

BOOL CSomWndManager::HandleSomMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID)
{
    if (dwMsgMapID != 0) return FALSE;
    // After WM_DESTROY the window is going: none of its messages may bind the manager again,
    // or the next window of this host would find it taken.
    if (hWnd == m_hDyingWnd) {
        if (uMsg == WM_NCDESTROY) m_hDyingWnd = nullptr;
        return FALSE;
    }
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

BOOL CSomWndManager::OnNotify(LPARAM lParam, LRESULT& lResult)
{
    NMHDR* pHeader = reinterpret_cast<NMHDR*>(lParam);
    if (!pHeader || pHeader->code != TTN_GETDISPINFOW) return FALSE;
    NMTTDISPINFOW* pInfo = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    if (pInfo->uFlags & TTF_IDISHWND) return FALSE;
    if (const ToolEntry* pTool = FindTool(static_cast<UINT>(pHeader->idFrom)))
        pTool->pWnd->OnToolTip(pTool->nKey, pInfo);
    lResult = 0;
    return TRUE;
}

BOOL CSomWndManager::OnMouseMove(LPARAM lParam, LRESULT& lResult)
{
    const POINT pt = PointFromLParam(lParam);
    if (m_pCaptureWnd) {
        CSomWnd* pCapture = m_pCaptureWnd;
        POINT ptRel = RelativeTo(pCapture, pt);
        const bool bInside = PtInRect(&pCapture->GetRect(), pt) != FALSE;
        if (bInside && !m_pHoverWnd) {
            m_pHoverWnd = pCapture;
            pCapture->OnMouseEnter(&ptRel);
        } else if (!bInside && m_pHoverWnd == pCapture) {
            m_pHoverWnd = nullptr;
            pCapture->OnMouseLeave();
        }
        lResult = m_pCaptureWnd == pCapture ? pCapture->OnMouseMove(&ptRel) : 0;
        return TRUE;
    }
    CSomWnd* pHit = HitTest(pt);
    POINT ptRel = pHit ? RelativeTo(pHit, pt) : pt;
    if (pHit != m_pHoverWnd) SetHover(pHit, &ptRel);
    if (pHit) {
        if (m_pHoverWnd == pHit) pHit->OnMouseMove(&ptRel);
        return FALSE;
    }
    lResult = 0;
    return TRUE;
}

BOOL CSomWndManager::OnSetCursor(LRESULT& lResult)
{
    POINT pt;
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

BOOL CSomWndManager::OnPaintMessage(HWND hWnd, WPARAM wParam, LRESULT& lResult)
{
    lResult = 0;
    HDC hGiven = reinterpret_cast<HDC>(wParam);
    if (hGiven) {
        RECT rc;
        GetClipBox(hGiven, &rc);
        DrawWnds(hGiven, rc);
        DrawBackground(hGiven, &rc);
        return TRUE;
    }
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(hWnd, &ps);
    if (hDC) {
        const RECT rc = ps.rcPaint;
        DrawWnds(hDC, rc);
        DrawBackground(hDC, &rc);
    }
    EndPaint(hWnd, &ps);
    return TRUE;
}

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

BOOL CSomWndManager::OnCaptureChanged(LRESULT& lResult)
{
    if (!m_pCaptureWnd) return FALSE;
    CSomWnd* pHolder = m_pCaptureWnd;
    m_pCaptureWnd = nullptr;
    pHolder->OnCaptureLost();
    lResult = 0;
    return TRUE;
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
