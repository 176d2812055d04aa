// Push buttons drawn from a four-frame strip (normal, hover, pressed, disabled).
#pragma once

#include "som_wnd.h"

#include <string>

class CSomBitmap;

class CSomButton4 : public CSomWnd {
public:
    void OnCreate() override;
    void OnPaint(HDC hDC, int nClipRight, int nSegment) override;
    void OnCaptureLost() override;
    BOOL OnLButtonDown(POINT* pt) override;
    BOOL OnLButtonUp(POINT* pt) override;
    BOOL OnLButtonDblClk(POINT* pt) override;
    void OnMouseEnter(POINT* pt) override;
    void OnMouseLeave() override;

    void SetImage(CSomBitmap* pStrip);
    // No window of the product sets a caption (labels are part of the strip art); kept for completeness.
    void SetCaption(LPCWSTR pszCaption);
    virtual void RecalcLayout();

    int GetFrameIndex() const;
    bool IsHover() const { return m_bHover != 0; }
    bool IsPressed() const { return m_bPressed != 0; }

protected:
    void DrawStrip(HDC hDC);

    uint8_t m_bHover = 0;
    uint8_t m_bPressed = 0;
    std::wstring m_strCaption;
    CSomBitmap* m_pBackground = nullptr;   // not owned
    int32_t m_nContentX = 0;
};

class CMySomButton4 : public CSomButton4 {
public:
    void OnPaint(HDC hDC, int nClipRight, int nSegment) override;
    void SetTextColor(COLORREF color);
    void SetFont(HFONT hFont) { m_hFont = hFont; }

private:
    COLORREF m_clrText = 0;
    HFONT m_hFont = nullptr;   // not owned; none: font 2 of the shared table
};
