// Horizontal progress bars: a track and a fill image with fixed end caps and a stretched middle.
#pragma once

#include "som_bitmap.h"
#include "som_window_font_set.h"
#include "som_wnd.h"

#include <string>

// Both ids name PNG resources that the constructor loads as single frames.
constexpr UINT kSomProgressFillImage = 103;
constexpr UINT kSomProgressTrackImage = 104;

class CHarbelProgress : public CSomWnd {
public:
    CHarbelProgress();

    void OnCreate() override;
    void OnPaint(HDC hDC, int nClipRight, int nSegment) override;

    void SetRange(int nMin, int nMax);
    void SetPos(int nPos);
    // Only stores the width; unlike SetRange and SetPos it requests no repaint.
    void SetCapWidth(int nWidth) { m_nCapWidth = nWidth; }
    int GetPos() const { return m_nPos; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }

protected:
    void DrawBar(HDC hDC);
    // Called by OnPaint over the finished bar, with transparent background mode and white text
    // already set.
    virtual void DrawTexts(HDC hDC);
    std::wstring PercentText() const;

    // SetRange and SetPos keep m_nMin below m_nMax and m_nPos between them, both ends included.
    int32_t m_nMin = 0;
    int32_t m_nMax = 100;
    int32_t m_nPos = 0;
    int32_t m_nCapWidth = 0;
    CSomBitmap m_fill;
    CSomBitmap m_track;
};

class CTextProgress : public CHarbelProgress {
public:
    void SetText(LPCWSTR pszLabel);
    const std::wstring& GetText() const { return m_strLabel; }

protected:
    void DrawTexts(HDC hDC) override;

private:
    std::wstring m_strLabel;
    CSomWindowFontSet m_fonts;
};
