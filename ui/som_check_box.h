// Two-state check box drawn from a nine-frame strip; sends its id after toggling.
#pragma once

#include "som_wnd.h"

#include <string>

class CSomBitmap;

class CSomCheckBox : public CSomWnd {
public:
    explicit CSomCheckBox(CSomBitmap* pImage) : m_pImage(pImage) {}

    void OnCreate() override;
    void OnPaint(HDC hDC, int nClipRight, int nSegment) override;
    void OnCaptureLost() override;
    BOOL OnLButtonDown(POINT* pt) override;
    BOOL OnLButtonUp(POINT* pt) override;
    BOOL OnLButtonDblClk(POINT* pt) override;
    void OnMouseEnter(POINT* pt) override;
    void OnMouseLeave() override;

    void SetCheck(int nCheck);
    int GetCheck() const { return m_bTicked; }
    // No window of the product sets a caption; kept for completeness.
    void SetCaption(LPCWSTR pszCaption);
    void RecalcLayout();
    int GetFrameIndex() const;

protected:
    int32_t m_bHover = 0;
    int32_t m_bTicked = 0;
    int32_t m_bPressed = 0;
    CSomBitmap* m_pImage;   // not owned
    std::wstring m_strCaption;
};
