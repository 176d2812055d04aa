// Registry of tooltip tools of the elements. No window attaches a tooltip control, so tools are
// recorded and answered through TTN_GETDISPINFOW only when a control is ever attached.
#pragma once

#include <windows.h>

#include <climits>
#include <map>

class CSomWnd;

class CSomToolTipAdpater {
public:
    // Marker in the left field of a tool rectangle that stands for the whole element.
    static constexpr LONG kWholeElement = LONG_MIN;

    struct ToolEntry {
        CSomWnd* pWnd;   // not owned
        UINT nKey;
        RECT rect;       // element coordinates, or kWholeElement in left
    };

    // Returns the new tool id, or 0 when the pair is already registered.
    UINT AddToolEntry(CSomWnd* pWnd, UINT nKey, const RECT* pRect);
    void RemoveToolEntries(CSomWnd* pWnd);
    const ToolEntry* FindTool(UINT nToolId) const;
    void ClearTools();

    void AttachToolTipControl(HWND hToolTip, HWND hOwner)
    {
        m_hToolTip = hToolTip;
        m_hToolOwner = hOwner;
    }

protected:
    CSomToolTipAdpater() = default;
    ~CSomToolTipAdpater() = default;

private:
    RECT ToolRectInWindow(const ToolEntry& entry) const;

    std::map<UINT, ToolEntry> m_mapTools;
    std::map<CSomWnd*, std::map<UINT, UINT>> m_mapWndTools;
    HWND m_hToolTip = nullptr;     // not owned
    HWND m_hToolOwner = nullptr;   // not owned
};
