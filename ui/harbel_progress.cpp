/*
 * Paints a bar in layers: the track over the full width, the fill over the part that the position
 * has reached, then the texts. The som_geometry helpers split both images into blits, which are
 * copied or stretched one by one. SetRange and SetPos keep the position inside the range and
 * request a repaint only when something changes.
 */
#include "harbel_progress.h"
#include "som_geometry.h"
#include "som_shared.h"

#include <cwchar>

namespace {
const COLORREF kProgressText = 0xFFFFFF;
}

CHarbelProgress::CHarbelProgress()
    : m_fill(kSomProgressFillImage, 1, SOM_IMAGE_PNG), m_track(kSomProgressTrackImage, 1, SOM_IMAGE_PNG)
{
}

void CHarbelProgress::OnCreate()
{
    // A range or position set before this call is overwritten.
    m_nMin = 0;
    m_nMax = 100;
    m_nPos = 0;
    if (IsAutoSize() && m_pManager) m_pManager->SizeWnd(this, GetWidth(), m_fill.GetFrameHeight());
    SetFlag(SOMWS_TRANSPARENT, m_fill.HasAlpha());
}

void CHarbelProgress::SetRange(int nMin, int nMax)
{
    // An empty or reversed range is ignored, and repeating the current one keeps the position: in
    // 0..100 at 40, SetRange(0, 100) leaves 40, while SetRange(0, 200) goes back to 0.
    if (nMin >= nMax || (nMin == m_nMin && nMax == m_nMax)) return;
    m_nMin = nMin;
    m_nMax = nMax;
    m_nPos = nMin;
    Invalidate();
}

void CHarbelProgress::SetPos(int nPos)
{
    if (nPos < m_nMin) nPos = m_nMin;
    if (nPos > m_nMax) nPos = m_nMax;
    // Compared after clamping: in 0..100 at 100, SetPos(150) becomes 100 and repaints nothing.
    if (nPos == m_nPos) return;
    m_nPos = nPos;
    Invalidate();
}

std::wstring CHarbelProgress::PercentText() const
{
    wchar_t szText[32];
    swprintf(szText, 32, L"%d%%", m_nPos);
    return szText;
}

void CHarbelProgress::DrawBar(HDC hDC)
{
    const int W = GetWidth();
    const int c = m_nCapWidth;
    for (const SomBlit& b : ProgressTrackBlits(W, c, m_track.GetFrameWidth(), m_track.GetFrameHeight())) {
        if (b.Stretched()) {
            m_track.StretchPart(hDC, b.x, b.y, b.cx, b.cy, b.srcX, b.srcY, b.srcW, b.srcH, 0);
        } else {
            m_track.DrawPart(hDC, b.x, b.y, b.cx, b.cy, b.srcX, b.srcY, 0);
        }
    }
    const int fillW = ProgressFillWidth(m_nPos, m_nMin, m_nMax, W);
    for (const SomBlit& b : ProgressFillBlits(fillW, c, m_fill.GetFrameWidth(), m_fill.GetFrameHeight())) {
        if (b.Stretched()) {
            m_fill.StretchPart(hDC, b.x, b.y, b.cx, b.cy, b.srcX, b.srcY, b.srcW, b.srcH, 0);
        } else {
            m_fill.DrawPart(hDC, b.x, b.y, b.cx, b.cy, b.srcX, b.srcY, 0);
        }
    }
}

void CHarbelProgress::DrawTexts(HDC hDC)
{
    const std::wstring strText = PercentText();
    HGDIOBJ hOld = SelectObject(hDC, GetSomFont(0));
    // The offset is fixed, not measured: in a bar 200 wide the text starts at x = 90.
    TextOutW(hDC, GetWidth() / 2 - 10, 0, strText.c_str(), static_cast<int>(strText.size()));
    SelectObject(hDC, hOld);
}

void CHarbelProgress::OnPaint(HDC hDC, int nClipRight, int nSegment)
{
    DrawBar(hDC);
    // An opaque mode would paint a box behind the glyphs, over the bar just drawn.
    SetBkMode(hDC, TRANSPARENT);
    const COLORREF clrOld = ::SetTextColor(hDC, kProgressText);
    DrawTexts(hDC);
    ::SetTextColor(hDC, clrOld);
}

void CTextProgress::SetText(LPCWSTR pszLabel)
{
    m_strLabel = pszLabel ? pszLabel : L"";
    Invalidate();
}

void CTextProgress::DrawTexts(HDC hDC)
{
    const std::wstring strText = PercentText();
    HGDIOBJ hOld = SelectObject(hDC, m_fonts.GetFontA());
    // The percentage begins 32 pixels before the right edge: x = 268 at width 300.
    TextOutW(hDC, GetWidth() - 32, 3, strText.c_str(), static_cast<int>(strText.size()));
    TextOutW(hDC, 10, 3, m_strLabel.c_str(), static_cast<int>(m_strLabel.size()));
    SelectObject(hDC, hOld);
}
