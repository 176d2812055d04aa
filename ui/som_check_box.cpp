/*
 * Keeps hover, ticked and pressed flags for a check box and repaints it whenever one of them
 * changes. A click runs from OnLButtonDown, which takes the mouse capture, through OnLButtonUp,
 * which only gives it back, to OnCaptureLost, which toggles the tick and sends the command. The
 * flags meet in GetFrameIndex, which picks the picture that OnPaint draws.
 */
#include "som_check_box.h"
#include "som_bitmap.h"
#include "som_geometry.h"
#include "som_shared.h"

namespace {
const int kCaptionGap = 5;
}

void CSomCheckBox::OnCreate()
{
    m_bHover = 0;
    m_bTicked = 0;
    m_bPressed = 0;
    RecalcLayout();
}

void CSomCheckBox::SetCheck(int nCheck)
{
    // Any nonzero value counts as 1, so the comparison with the stored flag holds and GetCheck
    // returns 0 or 1. No command is sent from here.
    const int32_t bTicked = nCheck ? 1 : 0;
    if (bTicked == m_bTicked) return;
    m_bTicked = bTicked;
    Invalidate();
}

void CSomCheckBox::SetCaption(LPCWSTR pszCaption)
{
    m_strCaption = pszCaption ? pszCaption : L"";
    RecalcLayout();
}

void CSomCheckBox::RecalcLayout()
{
    int cx = m_pImage ? m_pImage->GetFrameWidth() : 0;
    int cy = m_pImage ? m_pImage->GetFrameHeight() : 0;
    if (!m_strCaption.empty()) {
        HDC hMem = GetSomMemDC();
        HGDIOBJ hOld = SelectObject(hMem, GetSomFont(2));
        SIZE size = {0, 0};
        GetTextExtentPoint32W(hMem, m_strCaption.c_str(), static_cast<int>(m_strCaption.size()), &size);
        SelectObject(hMem, hOld);
        // A 16-pixel frame with a 40-pixel caption gives 16 + 5 + 40 = 61. OnPaint must use the
        // same font and gap, or the text would no longer match this width.
        cx += size.cx + kCaptionGap;
        if (size.cy > cy) cy = size.cy;
        SetFlag(SOMWS_TRANSPARENT, true);
    } else {
        SetFlag(SOMWS_TRANSPARENT, false);
    }
    if (IsAutoSize() && m_pManager) m_pManager->SizeWnd(this, cx, cy);
    Invalidate();
}

int CSomCheckBox::GetFrameIndex() const
{
    return CheckBoxFrameIndex(IsEnabled() != FALSE, m_bHover != 0, m_bPressed != 0, m_bTicked != 0);
}

void CSomCheckBox::OnMouseEnter(POINT* pt)
{
    if (m_bHover) return;
    m_bHover = 1;
    Invalidate();
}

void CSomCheckBox::OnMouseLeave()
{
    if (!m_bHover) return;
    m_bHover = 0;
    Invalidate();
}

BOOL CSomCheckBox::OnLButtonDown(POINT* pt)
{
    if (m_bPressed) return TRUE;
    m_bPressed = 1;
    Invalidate();
    if (m_pManager) m_pManager->SetWndCapture(this);
    return TRUE;
}

BOOL CSomCheckBox::OnLButtonDblClk(POINT* pt)
{
    return OnLButtonDown(pt);
}

BOOL CSomCheckBox::OnLButtonUp(POINT* pt)
{
    if (m_bPressed && m_pManager) m_pManager->ReleaseWndCapture(this);
    return TRUE;
}

void CSomCheckBox::OnCaptureLost()
{
    if (!m_bPressed) return;
    // Cleared before the command goes out, so a nested call returns at once. If m_bHover is 0 by
    // now, the press ends without a toggle.
    m_bPressed = 0;
    const bool bClicked = m_bHover != 0;
    if (bClicked) m_bTicked = !m_bTicked;
    Invalidate();
    // Sent last, so the receiver reads the new state from GetCheck.
    if (bClicked && m_pManager) m_pManager->SendCommand(this, 0, m_nId);
}

void CSomCheckBox::OnPaint(HDC hDC, int nClipRight, int nSegment)
{
    // Without an image the caption still shows: the box is then only its text.
    const int nFrameWidth = m_pImage ? m_pImage->GetFrameWidth() : 0;
    if (m_strCaption.empty()) {
        if (m_pImage) m_pImage->DrawFrame(hDC, 0, 0, GetFrameIndex());
        return;
    }
    SetBkMode(hDC, TRANSPARENT);
    HGDIOBJ hOld = SelectObject(hDC, GetSomFont(2));
    TextOutW(hDC, nFrameWidth + kCaptionGap, 0, m_strCaption.c_str(), static_cast<int>(m_strCaption.size()));
    SelectObject(hDC, hOld);
    if (m_pImage) m_pImage->DrawFrame(hDC, 0, 1, GetFrameIndex());
}
