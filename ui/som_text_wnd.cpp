/*
 * Shows marked-up text as a row of runs and lets the user click those that carry a link. SetText
 * parses the markup into m_runs, and RecalcLayout measures them and may ask the manager to resize
 * the element. The mouse methods keep m_nHoverRun and m_nPressedRun, indexes into m_runs with -1
 * for none, and repaint only the runs that change. A click acts in OnCaptureLost, which follows
 * when OnLButtonUp gives up the capture.
 */
#include "som_text_wnd.h"
#include "som_geometry.h"
#include "som_markup.h"
#include "som_shared.h"

#include "open_link.h"

CSomTextWnd::CSomTextWnd() : m_hFont(GetSomFont(2)) {}

void CSomTextWnd::OnCreate()
{
    SetFlag(SOMWS_TRANSPARENT, true);
    m_nHoverRun = -1;
    m_nPressedRun = -1;
    // Text set before Create was measured without a manager; only now can the layout also resize
    // the element.
    RecalcLayout();
}

void CSomTextWnd::SetText(LPCWSTR pszMarkup)
{
    const std::wstring strNew = pszMarkup ? pszMarkup : L"";
    if (strNew == m_strMarkup) return;
    // Both indexes refer to the old runs and must be dropped before the list is rebuilt.
    m_nHoverRun = -1;
    if (m_nPressedRun != -1) {
        // Reset first: the capture loss this causes must not act on a link of the old text.
        m_nPressedRun = -1;
        if (m_pManager) m_pManager->ReleaseWndCapture(this);
    }
    m_runs.clear();
    m_strMarkup = strNew;
    for (SomMarkupRun& parsed : ParseSomMarkup(m_strMarkup)) {
        Run run;
        run.strText = std::move(parsed.strText);
        run.strLink = std::move(parsed.strLink);
        run.nColor = parsed.nColor;
        // A run without its own font keeps null, not the current default, so a later SetFont still
        // reaches it.
        run.hFont = parsed.nFont >= 0 ? GetSomFont(parsed.nFont) : nullptr;
        m_runs.push_back(std::move(run));
    }
    RecalcLayout();
    Invalidate();
}

void CSomTextWnd::SetFont(HFONT hFont)
{
    m_hFont = hFont;
    RecalcLayout();
}

void CSomTextWnd::SetTextColor(COLORREF color)
{
    if (color == m_clrText) return;
    m_clrText = color;
    Invalidate();
}

void CSomTextWnd::SetLinkColors(COLORREF normal, COLORREF hover)
{
    m_clrLink = normal;
    m_clrLinkHover = hover;
}

void CSomTextWnd::SetMaxWidth(int nWidth, BOOL bRelayout)
{
    m_nMaxWidth = nWidth;
    if (bRelayout && IsAutoSize()) RecalcLayout();
}

// Measures each run with the font DrawRun will select, then stores the rectangles that painting
// and hit testing share. It must run again after a change of text or font.
void CSomTextWnd::RecalcLayout()
{
    HDC hMem = GetSomMemDC();
    std::vector<SomSize> sizes;
    sizes.reserve(m_runs.size());
    for (const Run& run : m_runs) {
        HGDIOBJ hOld = SelectObject(hMem, run.hFont ? run.hFont : m_hFont);
        SIZE size = {0, 0};
        GetTextExtentPoint32W(hMem, run.strText.c_str(), static_cast<int>(run.strText.size()), &size);
        // The context is shared by all elements, so the previous font goes back after each
        // measurement.
        SelectObject(hMem, hOld);
        sizes.push_back({size.cx, size.cy});
    }
    const SomLineLayout layout = LayoutSomRuns(sizes);
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const SomRect& rc = layout.rects[i];
        m_runs[i].rect = {rc.left, rc.top, rc.right, rc.bottom};
    }
    if (IsAutoSize() && m_pManager) {
        int nWidth = layout.nWidth;
        // A layout 300 wide with a maximum of 200 gives an element 200 wide; a negative maximum
        // sets no limit. The run rectangles keep their full width, and DrawRun shortens what
        // passes the limit.
        if (m_nMaxWidth >= 0 && m_nMaxWidth < nWidth) nWidth = m_nMaxWidth;
        m_pManager->SizeWnd(this, nWidth, layout.nHeight);
    }
}

// Hover wins over a colour from the markup, which wins over the element's text or link colour.
COLORREF CSomTextWnd::RunColor(int nRun) const
{
    const Run& run = m_runs[nRun];
    if (nRun == m_nHoverRun) return m_clrLinkHover;
    // The top byte of a COLORREF is not part of the colour, so 0x01FF0000 is drawn as 0xFF0000.
    if (run.nColor >= 0) return static_cast<COLORREF>(run.nColor) & 0xFFFFFF;
    return run.strLink.empty() ? m_clrText : m_clrLink;
}

void CSomTextWnd::DrawRun(HDC hDC, int nRun, int nClipRight)
{
    const Run& run = m_runs[nRun];
    // A clip edge given by the caller replaces the maximum width; -1 means that none was given.
    const int nLimit = nClipRight != -1 ? nClipRight : m_nMaxWidth;
    const SomRunClip clip = ClipSomRun({run.rect.left, run.rect.top, run.rect.right, run.rect.bottom}, nLimit);
    if (clip == SomRunClip::Hidden) return;
    HGDIOBJ hOldFont = SelectObject(hDC, run.hFont ? run.hFont : m_hFont);
    ::SetTextColor(hDC, RunColor(nRun));
    if (clip == SomRunClip::Whole) {
        TextOutW(hDC, run.rect.left, run.rect.top, run.strText.c_str(), static_cast<int>(run.strText.size()));
    } else {
        // A run from 80 to 200 under a limit of 150 is drawn into 80 to 150 and ends in an
        // ellipsis. DT_NOPREFIX keeps "&" literal, as TextOutW does for whole runs.
        RECT rcCut = run.rect;
        rcCut.right = nLimit;
        DrawTextW(hDC, run.strText.c_str(), static_cast<int>(run.strText.size()), &rcCut,
                  DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT | DT_TOP);
    }
    SelectObject(hDC, hOldFont);
}

// Segment 0 paints the runs that meet the clip box; segment n paints run n - 1 alone, matching
// RepaintRun. A number beyond the list draws nothing.
void CSomTextWnd::OnPaint(HDC hDC, int nClipRight, int nSegment)
{
    SetBkMode(hDC, TRANSPARENT);
    const COLORREF clrOld = GetTextColor(hDC);
    if (nSegment > 0) {
        if (static_cast<size_t>(nSegment - 1) < m_runs.size()) DrawRun(hDC, nSegment - 1, nClipRight);
    } else {
        RECT rcClip;
        GetClipBox(hDC, &rcClip);
        for (size_t i = 0; i < m_runs.size(); ++i) {
            RECT rcMeet;
            if (IntersectRect(&rcMeet, &m_runs[i].rect, &rcClip)) DrawRun(hDC, static_cast<int>(i), nClipRight);
        }
    }
    ::SetTextColor(hDC, clrOld);
}

// PtInRect leaves out the right and bottom edges, so a point on the border of two touching runs
// belongs to the right one.
int CSomTextWnd::RunAt(const POINT* pt) const
{
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (PtInRect(&m_runs[i].rect, *pt)) return static_cast<int>(i);
    }
    return -1;
}

// Adds 1 because segment 0 stands for the whole element. An index of -1 is ignored, so callers can
// pass the old hover or pressed run unchecked.
void CSomTextWnd::RepaintRun(int nRun)
{
    if (nRun >= 0 && static_cast<size_t>(nRun) < m_runs.size()) Invalidate(&m_runs[nRun].rect, nRun + 1);
}

BOOL CSomTextWnd::OnSetCursor(POINT* pt)
{
    const int nRun = RunAt(pt);
    if (nRun < 0 || m_runs[nRun].strLink.empty()) return FALSE;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
}

BOOL CSomTextWnd::OnMouseMove(POINT* pt)
{
    const int nRun = RunAt(pt);
    if (nRun < 0) return FALSE;
    if (m_runs[nRun].strLink.empty()) {
        // Leaving a link for plain text: the old hover run must lose its hover colour.
        const int nOld = m_nHoverRun;
        m_nHoverRun = -1;
        RepaintRun(nOld);
    } else if (nRun != m_nHoverRun) {
        const int nOld = m_nHoverRun;
        // The index changes before either repaint, since RunColor compares against it: the new run
        // gains the hover colour and the old one loses it.
        m_nHoverRun = nRun;
        RepaintRun(nRun);
        RepaintRun(nOld);
    }
    return FALSE;
}

void CSomTextWnd::OnMouseLeave()
{
    if (m_nHoverRun < 0) return;
    const int nOld = m_nHoverRun;
    m_nHoverRun = -1;
    RepaintRun(nOld);
}

BOOL CSomTextWnd::OnLButtonDown(POINT* pt)
{
    const int nRun = RunAt(pt);
    if (nRun >= 0) {
        if (m_runs[nRun].strLink.empty()) {
            m_nPressedRun = -1;
        } else if (nRun != m_nPressedRun) {
            const int nOld = m_nPressedRun;
            // Set before the capture is requested, so the press is already on record if the
            // manager calls back. Pressing the same run again requests nothing.
            m_nPressedRun = nRun;
            RepaintRun(nRun);
            if (m_pManager) m_pManager->SetWndCapture(this);
            RepaintRun(nOld);
        }
    }
    return m_nPressedRun >= 0;
}

BOOL CSomTextWnd::OnLButtonDblClk(POINT* pt)
{
    return OnLButtonDown(pt);
}

BOOL CSomTextWnd::OnLButtonUp(POINT* pt)
{
    // Read before the release, because OnCaptureLost may clear the pressed run during that call.
    const BOOL bPressed = m_nPressedRun >= 0;
    if (bPressed && m_pManager) m_pManager->ReleaseWndCapture(this);
    return bPressed;
}

// Does nothing without a pending press, which is how SetText cancels a click. The press is cleared
// before the link acts, so code reached from the link finds no press left.
void CSomTextWnd::OnCaptureLost()
{
    if (m_nPressedRun < 0) return;
    const int nOld = m_nPressedRun;
    m_nPressedRun = -1;
    RepaintRun(nOld);
    if (m_nHoverRun < 0 || static_cast<size_t>(m_nHoverRun) >= m_runs.size()) return;
    ActOnLink(m_runs[m_nHoverRun].strLink);
}

// "button:7" sends command 7 with code 0 to the manager; a link that does not parse that way goes
// to OpenLink.
void CSomTextWnd::ActOnLink(const std::wstring& strLink)
{
    uint16_t nCommand = 0;
    if (ParseSomButtonLink(strLink, nCommand)) {
        if (m_pManager) m_pManager->SendCommand(this, 0, nCommand);
    } else {
        OpenLink(strLink);
    }
}

void CSomTextWnd::OpenLink(const std::wstring& strLink)
{
    // Link targets come from configuration texts: only web addresses are opened.
    OpenLinkInBrowser(strLink);
}
