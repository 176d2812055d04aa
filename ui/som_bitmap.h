// Toolkit image: a horizontal strip of equally wide frames, loaded lazily from a resource of the
// program or from a file, drawn unscaled, stretched, in parts or as nine parts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "som_image_decode.h"

enum : uint8_t {
    SOM_IMAGE_BMP = 1,
    SOM_IMAGE_PNG = 2,
    SOM_IMAGE_JPG = 3,
};

class CSomBitmap {
public:
    // pszSource: MAKEINTRESOURCEW(id) for ids 1..65534, else a file path (copied).
    CSomBitmap(LPCWSTR pszSource, uint16_t nFrames, uint8_t nKind);
    CSomBitmap(UINT nResourceId, uint16_t nFrames, uint8_t nKind)
        : CSomBitmap(MAKEINTRESOURCEW(nResourceId), nFrames, nKind)
    {
    }
    ~CSomBitmap();
    CSomBitmap(const CSomBitmap&) = delete;
    CSomBitmap& operator=(const CSomBitmap&) = delete;

    virtual void Draw(HDC hDC, int x, int y, int cx, int cy, int nFrame);
    virtual void DrawHStretch(HDC hDC, int x, int y, int cx, int nFrame);
    // The same, blended at the given opacity (255: opaque): a control whose strip has no
    // disabled frame shows its normal one faded instead of nothing.
    void DrawHStretchFaded(HDC hDC, int x, int y, int cx, int nFrame, BYTE nOpacity);
    void DrawFrame(HDC hDC, int x, int y, int nFrame);
    void DrawPart(HDC hDC, int x, int y, int cx, int cy, int srcX, int srcY, int nFrame);
    void StretchPart(HDC hDC, int x, int y, int cx, int cy, int srcX, int srcY, int srcW, int srcH, int nFrame);

    int GetFrameWidth();
    int GetFrameHeight();
    int GetFrameCount();
    bool HasFrame(int nFrame) { return FrameValid(nFrame); }
    bool HasAlpha();
    bool IsLoaded() const { return m_bLoaded != FALSE; }
    HBITMAP GetBitmap();

    // Builds a top-down DIB section from decoded pixels; nullptr on failure.
    static HBITMAP CreateDibFromDecoded(const SomDecodedImage& image);

protected:
    void EnsureLoaded();
    bool FrameValid(int nFrame);
    // Unscaled block copy or blend from the given source context.
    void BlitFrom(HDC hDC, HDC hSrc, int x, int y, int cx, int cy, int srcX, int srcY);
    void StretchFrom(HDC hDC, HDC hSrc, int x, int y, int cx, int cy, int srcX, int srcY, int srcW, int srcH);

private:
    bool LoadBytes(std::string& bytes);
    HBITMAP Decode(const std::string& bytes) const;

    UINT m_nResourceId = 0;       // 0 when the source is a path
    std::wstring m_strPath;
    HBITMAP m_hBitmap = nullptr;  // owned
    int32_t m_nFrameWidth = 0;
    int32_t m_nFrameHeight = 0;
    uint16_t m_nFrames = 0;
    uint8_t m_bAlpha = 0;
    uint8_t m_nKind = SOM_IMAGE_PNG;
    BOOL m_bLoaded = FALSE;
};

class CSomBitmap9Part : public CSomBitmap {
public:
    CSomBitmap9Part(LPCWSTR pszSource, uint16_t nFrames, uint8_t nKind, int nLeft, int nRight, int nTop, int nBottom)
        : CSomBitmap(pszSource, nFrames, nKind), m_nLeft(nLeft), m_nRight(nRight), m_nTop(nTop), m_nBottom(nBottom)
    {
    }
    void Draw(HDC hDC, int x, int y, int cx, int cy, int nFrame) override;

private:
    int32_t m_nLeft;
    int32_t m_nRight;
    int32_t m_nTop;
    int32_t m_nBottom;
};
