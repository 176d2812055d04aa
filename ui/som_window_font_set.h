// The four fonts a window uses for its plain texts and links.
#pragma once

#include <windows.h>

class CSomWindowFontSet {
public:
    CSomWindowFontSet();
    ~CSomWindowFontSet();
    CSomWindowFontSet(const CSomWindowFontSet&) = delete;
    CSomWindowFontSet& operator=(const CSomWindowFontSet&) = delete;

    HFONT GetFontA() const { return m_hFontA; }   // "宋体" -12
    HFONT GetFontB() const { return m_hFontB; }   // "宋体" -13 underlined
    HFONT GetFontC() const { return m_hFontC; }   // "宋体" -12 bold underlined
    HFONT GetFontD() const { return m_hFontD; }   // -13 bold, modern face when available

private:
    HFONT m_hFontA = nullptr;   // owned
    HFONT m_hFontB = nullptr;   // owned
    HFONT m_hFontC = nullptr;   // owned
    HFONT m_hFontD = nullptr;   // owned
};
