/*
 * Creates four fonts with the set and deletes them with it, so no window may use a handle once its
 * set is gone.
 */
#include "som_window_font_set.h"
#include "som_shared.h"

#include <initializer_list>

CSomWindowFontSet::CSomWindowFontSet()
{
    m_hFontA = CreateSomFont(L"宋体", -12, 0, false, false);
    m_hFontB = CreateSomFont(L"宋体", -13, 0, true, false);
    m_hFontC = CreateSomFont(L"宋体", -12, 700, true, false);
    m_hFontD = CreateSomFont(SomModernFace(L"宋体"), -13, 700, false, false);
}

CSomWindowFontSet::~CSomWindowFontSet()
{
    for (HFONT hFont : {m_hFontA, m_hFontB, m_hFontC, m_hFontD}) {
        if (hFont) DeleteObject(hFont);
    }
}
