// Painting the elements over the host background, at once or at the next WM_PAINT.
#include "som_wnd_manager.h"

namespace {

constexpr int kBufferWidth = 1024;
constexpr int kBufferHeight = 128;

// Off-screen buffer for composing a transparent element over the host background.
class CompositionBuffer {
public:
    CompositionBuffer()
    {
        HDC hScreen = GetDC(nullptr);
        m_hDC = CreateCompatibleDC(hScreen);
        m_hBitmap = CreateCompatibleBitmap(hScreen, kBufferWidth, kBufferHeight);
        ReleaseDC(nullptr, hScreen);
        // m_hOld is set only when both the DC and the bitmap exist and the selection worked, so
        // Usable needs to test nothing else.
        if (m_hDC && m_hBitmap) m_hOld = SelectObject(m_hDC, m_hBitmap);
    }
    ~CompositionBuffer()
    {
        // The bitmap must leave the DC first, because GDI does not delete a bitmap that is still
        // selected.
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

void CSomWndManager::InvalidateWnd(CSomWnd* pWnd, const RECT* pPart, BOOL bForce, int nSegment)
{
    if (!m_bRedraw || !m_hHostWnd) return;
    const BOOL bVisible = pWnd->IsVisible();
    // For a hidden element bForce stands in: PaintWnd then fills its area with the background and
    // draws nothing else, which wipes it off.
    const BOOL bBackgroundUnder = bVisible ? pWnd->IsTransparent() : bForce;
    if (!bVisible && !bForce) return;

    RECT rcArea = pWnd->GetRect();
    if (pPart) {
        // pPart is relative to the element. For an element at (100,50)-(180,70), a part
        // (0,0)-(200,10) becomes (100,50)-(300,60) and is cut to (100,50)-(180,60).
        RECT rcPart = *pPart;
        OffsetRect(&rcPart, pWnd->GetRect().left, pWnd->GetRect().top);
        if (!IntersectRect(&rcArea, &rcPart, &pWnd->GetRect())) return;
    } else if (IsRectEmpty(&rcArea)) {
        return;
    }

    if (!m_bImmediate) {
        // nSegment is lost on this path: the later WM_PAINT goes through DrawWnds, which passes 0.
        InvalidateRect(m_hHostWnd, &rcArea, FALSE);
        return;
    }
    HDC hDC = GetDC(m_hHostWnd);
    if (!hDC) return;
    // PaintWnd draws the whole element; this clip confines it to the requested part.
    IntersectClipRect(hDC, rcArea.left, rcArea.top, rcArea.right, rcArea.bottom);
    PaintWnd(hDC, pWnd, bVisible, bBackgroundUnder, FALSE, nSegment);
    ReleaseDC(m_hHostWnd, hDC);
}

void CSomWndManager::BeginUpdate()
{
    // A flag and no counter: after nested calls the first EndUpdate already restores immediate
    // painting.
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
    // List order is top to bottom: PaintWnd excludes each painted rectangle from the clip, so an
    // earlier element covers later ones. HitTest searches in the same order.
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
    // Both limits are inclusive: 1024 by 128 is composed off screen, 1024 by 129 is drawn directly
    // on hDC.
    const bool bUseBuffer = bBackgroundUnder && bVisible && buffer.Usable() && cx <= kBufferWidth &&
                            cy <= kBufferHeight;
    if (bBackgroundUnder) {
        if (bUseBuffer) {
            // Shifts the client area so the element's corner lands on the bitmap's: with rc at
            // (300,40), client point (300,40) maps to pixel (0,0).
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

BOOL CSomWndManager::OnPaintMessage(HWND hWnd, WPARAM wParam, LRESULT& lResult)
{
    lResult = 0;
    HDC hGiven = reinterpret_cast<HDC>(wParam);
    if (hGiven) {
        RECT rc;
        GetClipBox(hGiven, &rc);
        // Elements come first; each painted one has cut its rectangle out of the clip, so the
        // background fills only the gaps and does not paint over them.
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
