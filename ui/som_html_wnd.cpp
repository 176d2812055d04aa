/*
 * Adapts an ActiveX host window to the toolkit's element interface and passes page settings to the
 * container. The settings fields must be filled before the window is created, as OnCreate reads
 * them once; OnDestroy takes the external object back out. Focus given to the window is passed on
 * into the page.
 */
#include "som_html_wnd.h"

#include "som_html_page.h"

CSomHtmlWnd::~CSomHtmlWnd()
{
    // Destroyed here while this class's message map still runs.
    if (IsWindow()) DestroyWindow();
}

BOOL CSomHtmlWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult)
{
    switch (uMsg) {
    case WM_CREATE:
        lResult = OnCreate(hWnd, wParam, lParam);
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return CAxHostWindow::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
    case WM_SETFOCUS:
        OnSetFocus(hWnd, wParam, lParam);
        lResult = 0;
        return TRUE;
    default:
        return CAxHostWindow::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
    }
}

LRESULT CSomHtmlWnd::OnCreate(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    LRESULT lResult = 0;
    // The container handles WM_CREATE first; its settings object is asked for only afterwards and
    // may be null. Zero flags or a null external object leave the container's own values in place.
    CAxHostWindow::ProcessWindowMessage(hWnd, WM_CREATE, wParam, lParam, lResult);
    if (IAxAmbientSettings* pSettings = GetAmbientSettings()) {
        pSettings->SetAllowContextMenu(m_bAllowContextMenu != FALSE);
        if (m_dwDocHostFlags != 0) pSettings->SetDocHostFlags(m_dwDocHostFlags);
        if (m_pExternal) pSettings->SetExternalDispatch(m_pExternal);
    }
    return lResult;
}

void CSomHtmlWnd::OnDestroy()
{
    // m_pExternal is not owned here, so the container is told to let go of it when the window
    // ends.
    if (IAxAmbientSettings* pSettings = GetAmbientSettings()) pSettings->SetExternalDispatch(nullptr);
}

void CSomHtmlWnd::OnSetFocus(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    DefWindowProcW(hWnd, WM_SETFOCUS, wParam, lParam);
    if (IDispatch* pDocument = QueryDocument()) {
        FocusPage(pDocument);
        pDocument->Release();
    }
}

IDispatch* CSomHtmlWnd::QueryDocument()
{
    IUnknown* pControl = nullptr;
    if (FAILED(QueryControl(IID_IUnknown, reinterpret_cast<void**>(&pControl)))) return nullptr;
    IDispatch* pDocument = GetHostedDocument(pControl);
    // The document has its own reference, so the control's can go.
    pControl->Release();
    return pDocument;
}

void CSomHtmlWnd::GetClientRect(RECT* pRect)
{
    *pRect = RECT{0, 0, 0, 0};
    if (m_hWnd) ::GetClientRect(m_hWnd, pRect);
}

void CSomHtmlWnd::GetRect(RECT* pRect)
{
    *pRect = RECT{0, 0, 0, 0};
    if (!m_hWnd || !::GetWindowRect(m_hWnd, pRect)) return;
    // GetWindowRect gives screen coordinates. Mapping the two corners as points turns (110, 220)
    // into (10, 20) when the parent's client area starts at (100, 200); without a parent they stay
    // screen coordinates.
    if (HWND hParent = GetParent(m_hWnd)) MapWindowPoints(HWND_DESKTOP, hParent, reinterpret_cast<POINT*>(pRect), 2);
}

void CSomHtmlWnd::Move(int x, int y, int cx, int cy)
{
    SetWindowPos(m_hWnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSomHtmlWnd::SetSize(int cx, int cy)
{
    SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSomHtmlWnd::MoveTo(int x, int y)
{
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CSomHtmlWnd::Destroy()
{
    return DestroyWindow();
}

void CSomHtmlWnd::Show(BOOL bShow)
{
    ShowWindow(m_hWnd, bShow ? SW_SHOWNORMAL : SW_HIDE);
}
