#include "som_bitmap.h"
#include "som_geometry.h"
#include "som_shared.h"

#include <cstring>

namespace {

constexpr ULONG_PTR kMaxResourceId = 65534;

// Memory context with the bitmap selected, deleted on scope exit. A null context stands for the
// screen's: no screen context is fetched for every draw.
class SelectedBitmapDC {
public:
    explicit SelectedBitmapDC(HBITMAP hBitmap)
    {
        m_hDC = CreateCompatibleDC(nullptr);
        if (m_hDC) m_hOld = SelectObject(m_hDC, hBitmap);
    }
    ~SelectedBitmapDC()
    {
        if (m_hOld) SelectObject(m_hDC, m_hOld);
        if (m_hDC) DeleteDC(m_hDC);
    }
    SelectedBitmapDC(const SelectedBitmapDC&) = delete;
    SelectedBitmapDC& operator=(const SelectedBitmapDC&) = delete;
    HDC Dc() const { return m_hOld ? m_hDC : nullptr; }

private:
    HDC m_hDC = nullptr;  // owned
    HGDIOBJ m_hOld = nullptr;
};

class FileHandle {
public:
    explicit FileHandle(const std::wstring& path)
        : m_h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~FileHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;  // owned
};

BLENDFUNCTION PerPixelBlend()
{
    // The constant alpha of 255 leaves each pixel's own alpha in charge; AC_SRC_ALPHA expects
    // colour channels already multiplied by it.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return blend;
}

} // namespace

CSomBitmap::CSomBitmap(LPCWSTR pszSource, uint16_t nFrames, uint8_t nKind) : m_nFrames(nFrames), m_nKind(nKind)
{
    // MAKEINTRESOURCEW stores the id in the pointer value itself, so a small value is an id and
    // must not be read as a string: id 123 arrives as address 123.
    if (reinterpret_cast<ULONG_PTR>(pszSource) > kMaxResourceId) {
        m_strPath = pszSource;
    } else {
        m_nResourceId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(pszSource));
    }
}

CSomBitmap::~CSomBitmap()
{
    if (m_hBitmap) DeleteObject(m_hBitmap);
}

HBITMAP CSomBitmap::CreateDibFromDecoded(const SomDecodedImage& image)
{
    if (image.nWidth <= 0 || image.nHeight <= 0) return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.nWidth;
    // With a negative height the first row in memory is the top one, so the copy below reverses no
    // rows.
    info.bmiHeader.biHeight = -image.nHeight;
    info.bmiHeader.biPlanes = 1;
    // Four channels give 32 bits, which EnsureLoaded later takes as the sign of alpha; three give
    // 24.
    info.bmiHeader.biBitCount = static_cast<WORD>(8 * image.nChannels);
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hBitmap || !pBits) {
        if (hBitmap) DeleteObject(hBitmap);
        return nullptr;
    }
    // One block copy, so the source rows must already have the DIB's layout, each padded to a
    // multiple of 4 bytes: 5 pixels of 3 channels are 15 bytes and take 16.
    std::memcpy(pBits, image.pixels.data(), image.pixels.size());
    GdiFlush();
    return hBitmap;
}

bool CSomBitmap::LoadBytes(std::string& bytes)
{
    if (!m_strPath.empty()) {
        FileHandle file(m_strPath);
        if (file.Get() == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER size;
        // An empty file fails; the upper limit keeps the size within the DWORD that ReadFile
        // takes.
        if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF) return false;
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD nRead = 0;
        if (!ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &nRead, nullptr)) return false;
        return nRead == bytes.size();
    }
    // Null means the program's own executable, so the resources must be there and not in a DLL.
    HMODULE hModule = GetModuleHandleW(nullptr);
    HRSRC hInfo = FindResourceW(hModule, MAKEINTRESOURCEW(m_nResourceId), m_nKind == SOM_IMAGE_JPG ? L"JPG" : L"PNG");
    if (!hInfo) return false;
    HGLOBAL hData = LoadResource(hModule, hInfo);
    const void* pData = hData ? LockResource(hData) : nullptr;
    const DWORD nSize = SizeofResource(hModule, hInfo);
    if (!pData || nSize == 0) return false;
    bytes.assign(static_cast<const char*>(pData), nSize);
    return true;
}

HBITMAP CSomBitmap::Decode(const std::string& bytes) const
{
    SomDecodedImage image;
    const uint8_t* pData = reinterpret_cast<const uint8_t*>(bytes.data());
    const bool bDecoded = m_nKind == SOM_IMAGE_JPG ? DecodeSomJpeg(pData, bytes.size(), image)
                                                   : DecodeSomPng(pData, bytes.size(), image);
    return bDecoded ? CreateDibFromDecoded(image) : nullptr;
}

void CSomBitmap::EnsureLoaded()
{
    if (m_hBitmap || m_bLoaded) return;
    if (m_nKind == SOM_IMAGE_BMP) {
        m_hBitmap = static_cast<HBITMAP>(m_strPath.empty()
            ? LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nResourceId), IMAGE_BITMAP, 0, 0,
                         LR_CREATEDIBSECTION)
            : LoadImageW(nullptr, m_strPath.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_LOADFROMFILE));
    } else if (m_nKind == SOM_IMAGE_PNG || m_nKind == SOM_IMAGE_JPG) {
        std::string bytes;
        if (LoadBytes(bytes)) m_hBitmap = Decode(bytes);
    }
    BITMAP info = {};
    if (m_hBitmap && GetObjectW(m_hBitmap, sizeof(info), &info) && m_nFrames > 0) {
        // The strip's width is shared equally: 400 pixels and 4 frames give 100 each; a remainder
        // is cut off.
        m_nFrameWidth = info.bmWidth / m_nFrames;
        m_nFrameHeight = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
        m_bAlpha = info.bmBitsPixel == 32;
    } else {
        // A bitmap that did load also ends here if the frame count is 0, and is freed.
        if (m_hBitmap) DeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
        m_nFrames = 0;
        m_nFrameWidth = 0;
        m_nFrameHeight = 0;
        m_bAlpha = 0;
    }
    // Set after a failure too, so the load is not tried again, and IsLoaded tells that loading was
    // attempted, not that a bitmap exists.
    m_bLoaded = TRUE;
}

int CSomBitmap::GetFrameWidth()
{
    EnsureLoaded();
    return m_nFrameWidth;
}

int CSomBitmap::GetFrameHeight()
{
    EnsureLoaded();
    return m_nFrameHeight;
}

int CSomBitmap::GetFrameCount()
{
    EnsureLoaded();
    return m_nFrames;
}

bool CSomBitmap::HasAlpha()
{
    EnsureLoaded();
    return m_bAlpha != 0;
}

HBITMAP CSomBitmap::GetBitmap()
{
    EnsureLoaded();
    return m_hBitmap;
}

bool CSomBitmap::FrameValid(int nFrame)
{
    EnsureLoaded();
    return m_hBitmap && nFrame >= 0 && nFrame < m_nFrames;
}

void CSomBitmap::BlitFrom(HDC hDC, HDC hSrc, int x, int y, int cx, int cy, int srcX, int srcY)
{
    if (cx <= 0 || cy <= 0) return;
    if (m_bAlpha) {
        AlphaBlend(hDC, x, y, cx, cy, hSrc, srcX, srcY, cx, cy, PerPixelBlend());
    } else {
        BitBlt(hDC, x, y, cx, cy, hSrc, srcX, srcY, SRCCOPY);
    }
}

void CSomBitmap::StretchFrom(HDC hDC, HDC hSrc, int x, int y, int cx, int cy, int srcX, int srcY, int srcW, int srcH)
{
    if (cx <= 0 || cy <= 0 || srcW <= 0 || srcH <= 0) return;
    if (m_bAlpha) {
        AlphaBlend(hDC, x, y, cx, cy, hSrc, srcX, srcY, srcW, srcH, PerPixelBlend());
        return;
    }
    POINT ptBrush;
    SetStretchBltMode(hDC, HALFTONE);
    GetBrushOrgEx(hDC, &ptBrush);
    SetBrushOrgEx(hDC, ptBrush.x, ptBrush.y, nullptr);
    StretchBlt(hDC, x, y, cx, cy, hSrc, srcX, srcY, srcW, srcH, SRCCOPY);
}

void CSomBitmap::DrawFrame(HDC hDC, int x, int y, int nFrame)
{
    if (!FrameValid(nFrame)) return;
    // Uses the shared memory context instead of creating one as DrawPart does, so the old object
    // must be selected back before the next user comes.
    HDC hMem = GetSomMemDC();
    HGDIOBJ hOld = SelectObject(hMem, m_hBitmap);
    if (!hOld) return;
    BlitFrom(hDC, hMem, x, y, m_nFrameWidth, m_nFrameHeight, nFrame * m_nFrameWidth, 0);
    SelectObject(hMem, hOld);
}

void CSomBitmap::DrawPart(HDC hDC, int x, int y, int cx, int cy, int srcX, int srcY, int nFrame)
{
    if (!FrameValid(nFrame)) return;
    SelectedBitmapDC src(m_hBitmap);
    // srcX counts from the frame's left edge: with frames 100 wide, srcX 5 of frame 2 is strip
    // column 205.
    if (src.Dc()) BlitFrom(hDC, src.Dc(), x, y, cx, cy, nFrame * m_nFrameWidth + srcX, srcY);
}

void CSomBitmap::StretchPart(HDC hDC, int x, int y, int cx, int cy, int srcX, int srcY, int srcW, int srcH,
                             int nFrame)
{
    if (!FrameValid(nFrame)) return;
    SelectedBitmapDC src(m_hBitmap);
    if (src.Dc()) StretchFrom(hDC, src.Dc(), x, y, cx, cy, nFrame * m_nFrameWidth + srcX, srcY, srcW, srcH);
}

void CSomBitmap::DrawHStretchFaded(HDC hDC, int x, int y, int cx, int nFrame, BYTE nOpacity)
{
    if (!FrameValid(nFrame) || cx <= 0) return;
    SelectedBitmapDC src(m_hBitmap);
    if (!src.Dc()) return;
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, nOpacity, static_cast<BYTE>(m_bAlpha ? AC_SRC_ALPHA : 0)};
    AlphaBlend(hDC, x, y, cx, m_nFrameHeight, src.Dc(), nFrame * m_nFrameWidth, 0, m_nFrameWidth,
               m_nFrameHeight, blend);
}

void CSomBitmap::Draw(HDC hDC, int x, int y, int cx, int cy, int nFrame)
{
    if (!FrameValid(nFrame)) return;
    StretchPart(hDC, x, y, cx, cy, 0, 0, m_nFrameWidth, m_nFrameHeight, nFrame);
}

void CSomBitmap::DrawHStretch(HDC hDC, int x, int y, int cx, int nFrame)
{
    if (!FrameValid(nFrame)) return;
    StretchPart(hDC, x, y, cx, m_nFrameHeight, 0, 0, m_nFrameWidth, m_nFrameHeight, nFrame);
}

void CSomBitmap9Part::Draw(HDC hDC, int x, int y, int cx, int cy, int nFrame)
{
    if (!FrameValid(nFrame)) return;
    const std::vector<SomBlit> blits = NinePartBlits(GetFrameWidth(), GetFrameHeight(), m_nLeft, m_nRight, m_nTop,
                                                     m_nBottom, x, y, cx, cy);
    // One source context serves all pieces, where StretchPart would create one for each.
    SelectedBitmapDC src(GetBitmap());
    if (!src.Dc()) return;
    const int frameX = nFrame * GetFrameWidth();
    for (const SomBlit& b : blits) {
        if (b.Stretched()) {
            StretchFrom(hDC, src.Dc(), b.x, b.y, b.cx, b.cy, frameX + b.srcX, b.srcY, b.srcW, b.srcH);
        } else {
            BlitFrom(hDC, src.Dc(), b.x, b.y, b.cx, b.cy, frameX + b.srcX, b.srcY);
        }
    }
}
