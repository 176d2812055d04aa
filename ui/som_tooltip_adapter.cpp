/*
 * Keeps two maps in step: tool id to entry, and element to its keys and ids. AddToolEntry fills
 * both, RemoveToolEntries uses the second to find what to erase from the first, and FindTool looks
 * an id up. The tooltip control, if attached, is told of additions and removals.
 */
#include "som_tooltip_adapter.h"
#include "som_wnd.h"

#include <commctrl.h>

UINT CSomToolTipAdpater::AddToolEntry(CSomWnd* pWnd, UINT nKey, const RECT* pRect)
{
    std::map<UINT, UINT>& keys = m_mapWndTools[pWnd];
    if (keys.count(nKey)) return 0;

    // Takes the lowest free id, relying on the map's ascending order: with 1, 2 and 4 in use the
    // loop stops at 4 and gives 3. Ids start at 1 because 0 reports a duplicate.
    UINT nId = 1;
    for (const auto& tool : m_mapTools) {
        if (tool.first != nId) break;
        ++nId;
    }
    ToolEntry entry{pWnd, nKey, pRect ? *pRect : RECT{kWholeElement, 0, 0, 0}};
    m_mapTools[nId] = entry;
    keys[nKey] = nId;

    if (m_hToolTip) {
        TTTOOLINFOW info = {};
        info.cbSize = sizeof(info);
        info.hwnd = m_hToolOwner;
        info.uId = nId;
        info.rect = ToolRectInWindow(entry);
        // The control asks for the text when it is about to show it, so none is stored here.
        info.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
    return nId;
}

void CSomToolTipAdpater::RemoveToolEntries(CSomWnd* pWnd)
{
    auto found = m_mapWndTools.find(pWnd);
    if (found == m_mapWndTools.end()) return;
    for (const auto& keyAndId : found->second) {
        m_mapTools.erase(keyAndId.second);
        if (m_hToolTip && IsWindow(m_hToolTip)) {
            TTTOOLINFOW info = {};
            info.cbSize = sizeof(info);
            info.hwnd = m_hToolOwner;
            info.uId = keyAndId.second;
            SendMessageW(m_hToolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        }
    }
    // Erased last, since the loop above walks the map inside this entry.
    m_mapWndTools.erase(found);
}

const CSomToolTipAdpater::ToolEntry* CSomToolTipAdpater::FindTool(UINT nToolId) const
{
    auto found = m_mapTools.find(nToolId);
    return found == m_mapTools.end() ? nullptr : &found->second;
}

void CSomToolTipAdpater::ClearTools()
{
    m_mapTools.clear();
    m_mapWndTools.clear();
}

RECT CSomToolTipAdpater::ToolRectInWindow(const ToolEntry& entry) const
{
    const RECT& rcWnd = entry.pWnd->GetRect();
    if (entry.rect.left == kWholeElement) return rcWnd;
    RECT rc = entry.rect;
    // An element at (100, 50) turns a tool rectangle 5, 5, 20, 20 into 105, 55, 120, 70.
    OffsetRect(&rc, rcWnd.left, rcWnd.top);
    return rc;
}
