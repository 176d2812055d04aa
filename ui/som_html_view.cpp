/*
 * Runs a web browser control in a child window and reacts to its events. Create stores the page
 * settings and makes the window; on WM_CREATE the base class does its setup and Subscribe then
 * attaches the event sink. Browser events come back through OnAxEvent, which hands three of them
 * to handlers, until WM_DESTROY or the destructor calls Unsubscribe.
 */
#include "som_html_view.h"

#include <exdisp.h>
#include <exdispid.h>

#include <new>

#include "open_link.h"
#include "som_html_page.h"

namespace {

constexpr DWORD kDefaultViewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// An argument as text, or empty when it is none.
std::wstring ArgumentText(VARIANT* pArg)
{
    VARIANT text;
    VariantInit(&text);
    std::wstring result;
    // Converting into a separate variant leaves the event's own argument untouched.
    if (SUCCEEDED(VariantChangeType(&text, pArg, 0, VT_BSTR)) && V_BSTR(&text)) result = V_BSTR(&text);
    VariantClear(&text);
    return result;
}

void SetSilent(CSomHtmlWnd& view)
{
    IWebBrowser2* pBrowser = nullptr;
    if (FAILED(view.QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&pBrowser)))) return;
    pBrowser->put_Silent(VARIANT_TRUE);
    pBrowser->Release();
}

}  // namespace

CSomHtmlView::~CSomHtmlView()
{
    // The window is destroyed while this class's ProcessWindowMessage is still in force; from a
    // base destructor WM_DESTROY would no longer reach it. Unsubscribe can run twice because it
    // clears m_pSink.
    if (IsWindow()) DestroyWindow();
    Unsubscribe();
}

HWND CSomHtmlView::Create(IDispatch* pExternal, LPCWSTR pszName, HWND hWndParent, const RECT& rc, DWORD dwStyle,
                          DWORD dwExStyle, UINT nId, void* /*pCreateParam*/, DWORD dwDocHostFlags)
{
    // Set before the window is created: WM_CREATE arrives during creation, and OnCreate in the
    // base class reads these fields then.
    m_pExternal = pExternal;
    m_bAllowContextMenu = FALSE;
    m_dwDocHostFlags = dwDocHostFlags;
    try {
        HWND hWnd = CAxHostWindow::Create(hWndParent, rc, pszName, dwStyle ? dwStyle : kDefaultViewStyle, dwExStyle,
                                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nId)));
        if (hWnd) SetSilent(*this);
        return hWnd;
    } catch (...) {
        OutputDebugStringW(L"HarbelBrowser IE Create exception!!");
        return nullptr;
    }
}

void CSomHtmlView::Navigate(LPCWSTR pszUrl)
{
    try {
        IWebBrowser2* pBrowser = nullptr;
        if (FAILED(QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&pBrowser)))) return;
        BSTR url = SysAllocString(pszUrl ? pszUrl : L"");
        VARIANT empty;
        VariantInit(&empty);
        pBrowser->Navigate(url, &empty, &empty, &empty, &empty);
        SysFreeString(url);
        pBrowser->Release();
    } catch (...) {
        OutputDebugStringW(L"HarbelBrowser IE Navigate exception!!");
    }
}

BOOL CSomHtmlView::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult)
{
    if (uMsg == WM_CREATE) {
        // The base call comes first because Subscribe needs a control to query.
        CSomHtmlWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
        Subscribe();
        return TRUE;
    }
    if (uMsg == WM_DESTROY) {
        const BOOL bHandled = CSomHtmlWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
        Unsubscribe();
        return bHandled;
    }
    return CSomHtmlWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

void CSomHtmlView::Subscribe()
{
    IUnknown* pControl = nullptr;
    if (FAILED(QueryControl(IID_IUnknown, reinterpret_cast<void**>(&pControl)))) return;
    m_pSink = CAxEventSink::CreateInstance(this, DIID_DWebBrowserEvents2);
    // A failed Advise drops the sink again, so no unconnected sink is kept in m_pSink.
    if (FAILED(m_pSink->Advise(pControl))) Unsubscribe();
    pControl->Release();
}

void CSomHtmlView::Unsubscribe()
{
    if (!m_pSink) return;
    m_pSink->Unadvise();
    m_pSink->Release();
    m_pSink = nullptr;
}

void CSomHtmlView::OnAxEvent(DISPID dispId, DISPPARAMS* pParams)
{
    switch (dispId) {
    case DISPID_NEWWINDOW3:
        OnNewWindow3(pParams);
        break;
    case DISPID_NAVIGATEERROR:
        OnNavigateError();
        break;
    case DISPID_NAVIGATECOMPLETE2:
        OnNavigateComplete2();
        break;
    case DISPID_COMMANDSTATECHANGE:
    case DISPID_BEFORENAVIGATE2:
    default:
        break;
    }
}

// NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): the arguments arrive last
// first. The page never opens a window of its own; a web address goes to the user's browser.
void CSomHtmlView::OnNewWindow3(DISPPARAMS* pParams)
{
    if (pParams->cArgs < 5) return;
    VARIANT* pCancel = &pParams->rgvarg[3];
    // With the five arguments reversed, index 3 is Cancel and index 0 the address. Cancel is set
    // before the link is opened, so an exception there cannot let the page's window through.
    if (V_VT(pCancel) == (VT_BYREF | VT_BOOL) && V_BOOLREF(pCancel)) *V_BOOLREF(pCancel) = VARIANT_TRUE;
    // Exceptions stop here rather than pass into the browser that raised the event.
    try {
        OpenLinkInBrowser(ArgumentText(&pParams->rgvarg[0]));
    } catch (...) {
    }
}

void CSomHtmlView::OnNavigateError()
{
    HWND hParent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    // Posted, not sent, so the parent handles it from its message queue and not inside the
    // browser's callback.
    if (hParent && ::IsWindow(hParent)) PostMessageW(hParent, WM_SOM_WEB_PAGE_FAILED, 0, 0);
}

void CSomHtmlView::OnNavigateComplete2()
{
    try {
        if (IDispatch* pDocument = QueryDocument()) {
            // The handlers belong to one document, so they are set again after each completed
            // navigation.
            DisablePageDragAndDrop(pDocument);
            pDocument->Release();
        }
    } catch (...) {
    }
}
