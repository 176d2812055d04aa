/*
 * Hands out one memory context and one font table, both built on the first request and then
 * reused, so callers must not delete these handles. CreateSomFont makes each font by copying the
 * default GUI font and overriding some fields. SomModernFace picks the face by the system version.
 */
#include "som_shared.h"

#include <cwchar>

namespace {

struct FontSpec {
    bool bModernAlways;   // the last font is always Microsoft YaHei
    // Negative values ask for a character height, not a cell height.
    LONG nHeight;
    LONG nWeight;         // 0: as the default GUI font
    bool bUnderline;
    bool bItalic;
};

const FontSpec kFontTable[kSomFontCount] = {
    {false, -11, 0, false, false},   {false, -11, 700, false, false}, {false, -12, 400, false, false},
    {false, -12, 700, false, false}, {false, -13, 400, false, false}, {false, -13, 700, false, false},
    {false, -16, 400, false, false}, {false, -16, 700, false, false}, {false, -13, 700, false, false},
    {false, -11, 400, true, false},  {false, -14, 700, false, false}, {false, -14, 400, false, false},
    {false, -12, 600, false, false}, {false, -20, 700, false, false}, {false, -12, 400, true, false},
    {true, -28, 700, false, true},
};

class SharedResources {
public:
    SharedResources()
    {
        HDC hScreen = GetDC(nullptr);
        m_hMemDC = CreateCompatibleDC(hScreen);
        ReleaseDC(nullptr, hScreen);
        const wchar_t* face = SomModernFace(L"Tahoma");
        for (int i = 0; i < kSomFontCount; ++i) {
            const FontSpec& spec = kFontTable[i];
            m_hFonts[i] = CreateSomFont(spec.bModernAlways ? L"微软雅黑" : face, spec.nHeight, spec.nWeight,
                                        spec.bUnderline, spec.bItalic);
        }
    }
    // Lives until exit; the system frees GDI objects with the process.
    HDC m_hMemDC = nullptr;              // owned
    HFONT m_hFonts[kSomFontCount] = {};  // owned
};

// The static inside the function delays all GDI work until a handle is first asked for, and builds
// the set once.
SharedResources& Shared()
{
    static SharedResources* s_pShared = new SharedResources();
    return *s_pShared;
}

} // namespace

HDC GetSomMemDC()
{
    return Shared().m_hMemDC;
}

HFONT GetSomFont(int nIndex)
{
    // Both -1 and 16 end up at entry 2 (height -12, weight 400), so the table is not read outside
    // its bounds.
    if (nIndex < 0 || nIndex >= kSomFontCount) nIndex = 2;
    return Shared().m_hFonts[nIndex];
}

bool IsSomVistaOrLater()
{
    OSVERSIONINFOW info = {};
    // GetVersionExW fails unless the size is set first.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // A failed query counts as a newer system.
    if (!GetVersionExW(&info)) return true;
#pragma GCC diagnostic pop
    return info.dwMajorVersion >= 6;
}

const wchar_t* SomModernFace(const wchar_t* pszFallback)
{
    return IsSomVistaOrLater() ? L"微软雅黑" : pszFallback;
}

HFONT CreateSomFont(const wchar_t* pszFace, LONG nHeight, LONG nWeight, bool bUnderline, bool bItalic)
{
    LOGFONTW lf = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    // wcsncpy adds no terminator when the name fills the space, so the last character is set by
    // hand.
    wcsncpy(lf.lfFaceName, pszFace, LF_FACESIZE - 1);
    lf.lfFaceName[LF_FACESIZE - 1] = L'\0';
    lf.lfHeight = nHeight;
    if (nWeight != 0) lf.lfWeight = nWeight;
    lf.lfUnderline = bUnderline ? TRUE : FALSE;
    lf.lfItalic = bItalic ? TRUE : FALSE;
    return CreateFontIndirectW(&lf);
}
