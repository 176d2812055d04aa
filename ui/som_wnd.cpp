/*
 * Ties an element to its manager: moves, sizes and repaints are requests to the manager, which
 * changes the rectangle through SetRectFromManager. Flags are kept here and can change without a
 * manager, while those requests then do nothing.
 */
#include "som_wnd.h"

CSomWnd::~CSomWnd()
{
    if (m_pManager) m_pManager->RemoveWnd(this);
}

void CSomWnd::Create(ISomWndManager* pManager, int x, int y, int cx, int cy, UINT nId, UINT nFlags)
{
    m_pManager = pManager;
    m_nFlags = nFlags;
    m_nId = nId;
    // Filled in before AddWnd and OnCreate, so both see the element's place, and OnCreate can
    // already ask the manager for another size.
    m_rect = {x, y, x + cx, y + cy};
    pManager->AddWnd(this);
    OnCreate();
    OnMove(x, y);
    OnSize(cx, cy);
}

BOOL CSomWnd::Show(BOOL bShow)
{
    const BOOL bWasVisible = IsVisible();
    // Compares truth values, so any nonzero argument counts as TRUE and an unchanged state causes
    // no repaint.
    if ((bShow != FALSE) != (bWasVisible != FALSE)) {
        SetFlag(SOMWS_VISIBLE, bShow != FALSE);
        if (m_pManager) m_pManager->InvalidateWnd(this, nullptr, TRUE, 0);
    }
    return bWasVisible;
}

BOOL CSomWnd::Enable(BOOL bEnable)
{
    const BOOL bWasEnabled = IsEnabled();
    if ((bEnable != FALSE) != (bWasEnabled != FALSE)) {
        SetFlag(SOMWS_DISABLED, bEnable == FALSE);
        Invalidate();
    }
    return bWasEnabled;
}

void CSomWnd::MoveTo(int x, int y)
{
    if (m_pManager) m_pManager->SetWndPos(this, x, y);
}

void CSomWnd::SetSize(int cx, int cy)
{
    if (m_pManager) m_pManager->SizeWnd(this, cx, cy);
}

void CSomWnd::Move(int x, int y, int cx, int cy)
{
    if (m_pManager) m_pManager->MoveWnd(this, x, y, cx, cy);
}

void CSomWnd::Invalidate(const RECT* pPart, int nSegment)
{
    if (m_pManager) m_pManager->InvalidateWnd(this, pPart, FALSE, nSegment);
}

void CSomWnd::DetachFromManager()
{
    m_nFlags = 0;
    m_nId = 0;
    m_rect = {0, 0, 0, 0};
    m_pManager = nullptr;
}
