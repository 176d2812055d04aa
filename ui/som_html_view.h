// The embedded web view: a CSomHtmlWnd for the system's web browser control, created silent
// (no script error dialogs) and without a context menu, and the receiver of its
// DWebBrowserEvents2 events: new windows open in the user's browser (web addresses only),
// navigation errors tell the parent window (message 3232), and completed pages lose drag
// and drop.
#pragma once

#include <string>

#include "framework/ax_event_sink.h"
#include "som_html_wnd.h"

// Posted to the parent when the page could not be shown (wParam 0, lParam 0).
constexpr UINT WM_SOM_WEB_PAGE_FAILED = 3232;

class CSomHtmlView : public CSomHtmlWnd, public IAxEventHandler {
public:
    CSomHtmlView() = default;
    ~CSomHtmlView() override;

    // Creates the host window with the control named by `pszName` (an address creates the web
    // browser and sends it there) and switches the browser to silent mode. Style 0 means child,
    // visible, clip siblings and clip children. Returns the window, or null.
    HWND Create(IDispatch* pExternal, LPCWSTR pszName, HWND hWndParent, const RECT& rc, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, UINT nId = 0, void* pCreateParam = nullptr, DWORD dwDocHostFlags = 0);
    void Navigate(LPCWSTR pszUrl);

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

    // IAxEventHandler: the browser's events.
    void OnAxEvent(DISPID dispId, DISPPARAMS* pParams) override;

private:
    void Subscribe();
    void Unsubscribe();
    void OnNewWindow3(DISPPARAMS* pParams);
    void OnNavigateError();
    void OnNavigateComplete2();

    CAxEventSink* m_pSink = nullptr;  // owned reference
};
