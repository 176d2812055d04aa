// Label and link element: marked-up single-line text; links open in the shell or, as "button:N",
// send command N to the host.
#pragma once

#include "som_wnd.h"

#include <string>
#include <vector>

class CSomTextWnd : public CSomWnd {
public:
    struct Run {
        std::wstring strText;
        RECT rect = {0, 0, 0, 0};
        HFONT hFont = nullptr;   // not owned; none: the element's default font
        int32_t nColor = -1;
        std::wstring strLink;
    };

    CSomTextWnd();

    void OnCreate() override;
    void OnPaint(HDC hDC, int nClipRight, int nSegment) override;
    void OnCaptureLost() override;
    BOOL OnSetCursor(POINT* pt) override;
    BOOL OnLButtonDown(POINT* pt) override;
    BOOL OnLButtonUp(POINT* pt) override;
    BOOL OnLButtonDblClk(POINT* pt) override;
    BOOL OnMouseMove(POINT* pt) override;
    void OnMouseLeave() override;
    virtual void RecalcLayout();

    void SetText(LPCWSTR pszMarkup);
    void SetFont(HFONT hFont);
    void SetTextColor(COLORREF color);
    void SetLinkColors(COLORREF normal, COLORREF hover);
    void SetMaxWidth(int nWidth) { m_nMaxWidth = nWidth; }
    void SetMaxWidth(int nWidth, BOOL bRelayout);

    const std::wstring& GetText() const { return m_strMarkup; }
    const std::vector<Run>& GetRuns() const { return m_runs; }
    int GetHoverRun() const { return m_nHoverRun; }
    int GetPressedRun() const { return m_nPressedRun; }

protected:
    // Opens a non-command link; a hook so tests need not start a browser.
    virtual void OpenLink(const std::wstring& strLink);

private:
    int RunAt(const POINT* pt) const;
    void RepaintRun(int nRun);
    void DrawRun(HDC hDC, int nRun, int nClipRight);
    COLORREF RunColor(int nRun) const;
    void ActOnLink(const std::wstring& strLink);

    std::wstring m_strMarkup;
    std::vector<Run> m_runs;
    HFONT m_hFont;                     // not owned
    COLORREF m_clrText = 0;
    COLORREF m_clrLink = 0x984E00;
    COLORREF m_clrLinkHover = 0xDA7003;
    int32_t m_nMaxWidth = -1;
    int32_t m_nHoverRun = -1;
    int32_t m_nPressedRun = -1;
};
