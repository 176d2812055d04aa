// The elements' tooltips: their entries and the texts the tooltip control asks for.
#include "som_wnd_manager.h"

UINT CSomWndManager::AddToolTip(CSomWnd* pWnd, UINT nKey, const RECT* pRect)
{
    return AddToolEntry(pWnd, nKey, pRect);
}

void CSomWndManager::RemoveToolTips(CSomWnd* pWnd)
{
    RemoveToolEntries(pWnd);
}

BOOL CSomWndManager::OnNotify(LPARAM lParam, LRESULT& lResult)
{
    NMHDR* pHeader = reinterpret_cast<NMHDR*>(lParam);
    if (!pHeader || pHeader->code != TTN_GETDISPINFOW) return FALSE;
    NMTTDISPINFOW* pInfo = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    // With this flag idFrom is a window handle and not a tool id, so it must not reach FindTool.
    if (pInfo->uFlags & TTF_IDISHWND) return FALSE;
    if (const ToolEntry* pTool = FindTool(static_cast<UINT>(pHeader->idFrom)))
        pTool->pWnd->OnToolTip(pTool->nKey, pInfo);
    // An unknown id also counts as handled and leaves pInfo as it came.
    lResult = 0;
    return TRUE;
}
