#include "som_button.h"
#include "som_bitmap.h"
#include "som_geometry.h"
#include "som_shared.h"

namespace {

const COLORREF kDisabledText = 0x666666;
const BYTE kDisabledOpacity = 110;  // a strip without a disabled frame: its normal one, faded

int CaptionWidth(const std::wstring& strCaption)
{
    if (strCaption.empty()) return 0;
    HDC hMem = GetSomMemDC();
    // Must be the font that CSomButton4::OnPaint draws with, or the caption is no longer centred.
    HGDIOBJ hOld = SelectObject(hMem, GetSomFont(2));
    SIZE size = {0, 0};
    GetTextExtentPoint32W(hMem, strCaption.c_str(), static_cast<int>(strCaption.size()), &size);
    SelectObject(hMem, hOld);
    return size.cx;
}

} // namespace

void CSomButton4::OnCreate()
{
    SetFlag(SOMWS_TRANSPARENT, true);
    m_bHover = 0;
    m_bPressed = 0;
}

void CSomButton4::SetImage(CSomBitmap* pStrip)
{
    m_pBackground = pStrip;
    RecalcLayout();
}

void CSomButton4::SetCaption(LPCWSTR pszCaption)
{
    m_strCaption = pszCaption ? pszCaption : L"";
    RecalcLayout();
}

void CSomButton4::RecalcLayout()
{
    const int nContent = CaptionWidth(m_strCaption);
    if (IsAutoSize() && m_pBackground) {
        // With frames 70 wide, a caption of 60 makes the button 75 wide and starts at x = 7; a
        // caption of 30 gives 45, raised to 70, and starts at 20.
        int nWidth = nContent + 15;
        if (nWidth < m_pBackground->GetFrameWidth()) nWidth = m_pBackground->GetFrameWidth();
        if (m_pManager) m_pManager->SizeWnd(this, nWidth, m_pBackground->GetFrameHeight());
        m_nContentX = (nWidth - nContent) / 2;
    } else {
        m_nContentX = (GetWidth() - nContent) / 2;
    }
    Invalidate();
}

int CSomButton4::GetFrameIndex() const
{
    return ButtonFrameIndex(IsEnabled() != FALSE, m_bHover != 0, m_bPressed != 0);
}

void CSomButton4::OnMouseEnter(POINT* pt)
{
    if (m_bHover) return;
    m_bHover = 1;
    Invalidate();
}

void CSomButton4::OnMouseLeave()
{
    if (!m_bHover) return;
    m_bHover = 0;
    Invalidate();
}

BOOL CSomButton4::OnLButtonDown(POINT* pt)
{
    if (m_bPressed) return TRUE;
    m_bPressed = 1;
    Invalidate();
    if (m_pManager) m_pManager->SetWndCapture(this);
    return TRUE;
}

BOOL CSomButton4::OnLButtonDblClk(POINT* pt)
{
    // The second press of a quick pair arrives as a double click and must count as a press, or
    // that click would be lost.
    return OnLButtonDown(pt);
}

BOOL CSomButton4::OnLButtonUp(POINT* pt)
{
    if (m_bPressed && m_pManager) m_pManager->ReleaseWndCapture(this);
    return TRUE;
}

void CSomButton4::OnCaptureLost()
{
    if (!m_bPressed) return;
    // Cleared before the command goes out, so a nested call returns early.
    m_bPressed = 0;
    Invalidate();
    if (m_bHover && m_pManager) m_pManager->SendCommand(this, 0, m_nId);
}

void CSomButton4::DrawStrip(HDC hDC)
{
    if (!m_pBackground) return;
    const int nFrame = GetFrameIndex();
    if (!IsEnabled() && !m_pBackground->HasFrame(nFrame)) {
        m_pBackground->DrawHStretchFaded(hDC, 0, 0, GetWidth(), 0, kDisabledOpacity);
        return;
    }
    m_pBackground->DrawHStretch(hDC, 0, 0, GetWidth(), nFrame);
}

void CSomButton4::OnPaint(HDC hDC, int nClipRight, int nSegment)
{
    DrawStrip(hDC);
    if (m_strCaption.empty()) return;
    SetBkMode(hDC, TRANSPARENT);
    HGDIOBJ hOldFont = SelectObject(hDC, GetSomFont(2));
    const COLORREF clrOld = ::SetTextColor(hDC, IsEnabled() ? 0 : kDisabledText);
    const int y = (m_bHover && m_bPressed) ? 6 : 5;
    TextOutW(hDC, m_nContentX, y, m_strCaption.c_str(), static_cast<int>(m_strCaption.size()));
    ::SetTextColor(hDC, clrOld);
    SelectObject(hDC, hOldFont);
}

void CMySomButton4::SetTextColor(COLORREF color)
{
    m_clrText = color;
    RecalcLayout();
}

void CMySomButton4::OnPaint(HDC hDC, int nClipRight, int nSegment)
{
    DrawStrip(hDC);
    if (m_strCaption.empty()) return;
    SetBkMode(hDC, TRANSPARENT);
    HGDIOBJ hOldFont = SelectObject(hDC, m_hFont ? m_hFont : GetSomFont(2));
    SIZE size = {0, 0};
    // Measured at each paint in the font just selected; m_nContentX is not used, as it holds for
    // font 2.
    GetTextExtentPoint32W(hDC, m_strCaption.c_str(), static_cast<int>(m_strCaption.size()), &size);
    // The scope operator is needed: the member SetTextColor hides the GDI function.
    const COLORREF clrOld = ::SetTextColor(hDC, IsEnabled() ? m_clrText : kDisabledText);
    TextOutW(hDC, (GetWidth() - size.cx) / 2, (GetHeight() - size.cy) / 2, m_strCaption.c_str(),
             static_cast<int>(m_strCaption.size()));
    ::SetTextColor(hDC, clrOld);
    SelectObject(hDC, hOldFont);
}
