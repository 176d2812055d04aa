/*
 * Reaches into a hosted page by member name through IDispatch, so typed interfaces are needed only
 * to find the document. GetHostedDocument yields the document, GetPageWindow goes from there to
 * its window, and InvokeByName carries the calls. Both getters hand the caller a reference, which
 * it must release.
 */
#include "som_html_page.h"

#include <exdisp.h>
#include <mshtml.h>

const wchar_t kDisableDragScript[] =
    L"document.body.ondragstart=function(){window.event.returnValue=false;};"
    L"document.body.ondrop=\"event.returnValue = false\";  "
    L"document.body.ondrag=\"event.returnValue = false\"";

namespace {

// A variant cleared on leaving the scope.
class CScopedVariant {
public:
    CScopedVariant() { VariantInit(&m_value); }
    ~CScopedVariant() { VariantClear(&m_value); }
    CScopedVariant(const CScopedVariant&) = delete;
    CScopedVariant& operator=(const CScopedVariant&) = delete;
    VARIANT* Get() { return &m_value; }
    // The object it holds, or null; the variant keeps its reference.
    IDispatch* Dispatch() const { return V_VT(&m_value) == VT_DISPATCH ? V_DISPATCH(&m_value) : nullptr; }

private:
    VARIANT m_value;
};

HRESULT InvokeByName(IDispatch* pObject, const wchar_t* pszName, WORD wFlags, VARIANT* pArgs, UINT nArgs,
                     VARIANT* pResult)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(pszName);
    HRESULT hr = pObject->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {pArgs, nullptr, nArgs, 0};
    // Automation expects the new value of a property put to be passed as the named argument
    // DISPID_PROPERTYPUT; an unnamed value may be rejected.
    if (wFlags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    return pObject->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &params, pResult, nullptr, nullptr);
}

// The page's window object; null when there is none, else a reference for the caller.
IDispatch* GetPageWindow(IDispatch* pDocument)
{
    CScopedVariant window;
    if (FAILED(InvokeByName(pDocument, L"parentWindow", DISPATCH_PROPERTYGET, nullptr, 0, window.Get())))
        return nullptr;
    IDispatch* pWindow = window.Dispatch();
    // Leaving the function clears the variant and the reference it holds, so the caller needs one
    // of its own.
    if (pWindow) pWindow->AddRef();
    return pWindow;
}

}  // namespace

IDispatch* GetHostedDocument(IUnknown* pControl)
{
    if (!pControl) return nullptr;
    IDispatch* pDocument = nullptr;
    // IHTMLDocument2 derives from IDispatch, so the pointer can be stored as one.
    if (SUCCEEDED(pControl->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&pDocument))))
        return pDocument;
    IWebBrowser2* pBrowser = nullptr;
    if (FAILED(pControl->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&pBrowser)))) return nullptr;
    // The result is not checked: pDocument starts as null, and null is what the caller gets when
    // the browser has no document.
    pBrowser->get_Document(&pDocument);
    pBrowser->Release();
    return pDocument;
}

bool FocusPage(IDispatch* pDocument)
{
    if (!pDocument) return false;
    IDispatch* pWindow = GetPageWindow(pDocument);
    if (!pWindow) return false;
    const HRESULT hr = InvokeByName(pWindow, L"focus", DISPATCH_METHOD, nullptr, 0, nullptr);
    pWindow->Release();
    return SUCCEEDED(hr);
}

bool DisablePageDragAndDrop(IDispatch* pDocument)
{
    if (!pDocument) return false;
    IDispatch* pWindow = GetPageWindow(pDocument);
    if (!pWindow) return false;
    VARIANT handler;
    VariantInit(&handler);
    V_VT(&handler) = VT_I2;
    V_I2(&handler) = 0;
    // The outcome is ignored; once the window is found, the script call alone decides the return
    // value.
    InvokeByName(pDocument, L"ondragstart", DISPATCH_PROPERTYPUT, &handler, 1, nullptr);
    // execScript(code, language): the platform passes the arguments last first.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = SysAllocString(L"javascript");
    V_VT(&args[1]) = VT_BSTR;
    V_BSTR(&args[1]) = SysAllocString(kDisableDragScript);
    CScopedVariant result;
    const HRESULT hr = InvokeByName(pWindow, L"execScript", DISPATCH_METHOD, args, 2, result.Get());
    // Frees both strings, since the called method only borrows its arguments.
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    pWindow->Release();
    return SUCCEEDED(hr);
}
