// Off-screen buffer where the element manager composes a transparent element over the host
// background before one block copy to the screen. Creating one costs a screen-compatible bitmap
// of kWidth x kHeight; the manager keeps one between paints.
#pragma once

#include <windows.h>

class CSomCompositionBuffer {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 128;

    CSomCompositionBuffer()
    {
        HDC hScreen = GetDC(nullptr);
        m_hDC = CreateCompatibleDC(hScreen);
        m_hBitmap = CreateCompatibleBitmap(hScreen, kWidth, kHeight);
        ReleaseDC(nullptr, hScreen);
        if (m_hDC && m_hBitmap) m_hOld = SelectObject(m_hDC, m_hBitmap);
        // The state a new context has, to go back to before each use: an element may leave a
        // mode or colour behind that the next one does not expect.
        if (m_hOld) m_nSaved = SaveDC(m_hDC);
    }
    ~CSomCompositionBuffer()
    {
        if (m_nSaved) RestoreDC(m_hDC, m_nSaved);
        if (m_hOld) SelectObject(m_hDC, m_hOld);
        if (m_hBitmap) DeleteObject(m_hBitmap);
        if (m_hDC) DeleteDC(m_hDC);
    }
    CSomCompositionBuffer(const CSomCompositionBuffer&) = delete;
    CSomCompositionBuffer& operator=(const CSomCompositionBuffer&) = delete;

    bool Usable() const { return m_nSaved != 0; }
    HDC Dc() const { return m_hDC; }
    // As new: the saved state back (and saved again for the next use).
    void Reset()
    {
        RestoreDC(m_hDC, m_nSaved);
        m_nSaved = SaveDC(m_hDC);
    }

private:
    HDC m_hDC = nullptr;          // owned
    HBITMAP m_hBitmap = nullptr;  // owned
    HGDIOBJ m_hOld = nullptr;
    int m_nSaved = 0;
};
