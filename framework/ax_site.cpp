/*
 * Hosts one ActiveX control: the site creates it, activates it inside the host window and answers
 * the container interfaces it calls back on. CreateControl picks the class, then ActivateControl
 * hands over the client site and runs the activation verb. During that verb the control normally
 * calls OnInPlaceActivate, which obtains the m_pInPlace pointer that MoveControl needs.
 * DestroyControl takes this apart again and must run before the owner's last Release, because
 * control and site hold references to each other.
 */
#include "framework/ax_site.h"

#include <exdisp.h>
#include <olectl.h>

namespace {

// Takes the pointer by reference so that the caller's member itself becomes null and a repeated
// call does nothing.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

// The class to create for a control name; `pbAddress` tells that the name is an address for
// the web browser control.
HRESULT ResolveControlClass(const std::wstring& name, CLSID* pClsid, bool* pbAddress) {
  *pbAddress = false;
  // A leading brace commits to a class id: a malformed one returns the error and is not tried as
  // an address.
  if (!name.empty() && name[0] == L'{')
    return CLSIDFromString(const_cast<LPOLESTR>(name.c_str()), pClsid);
  // Whatever is not a registered ProgID falls through to the browser. "about:blank" ends up there,
  // and so does a mistyped ProgID, which is then navigated to instead of being reported.
  if (!name.empty() && SUCCEEDED(CLSIDFromProgID(name.c_str(), pClsid))) return S_OK;
  *pClsid = CLSID_WebBrowser;
  *pbAddress = true;
  return S_OK;
}

// Failures stay silent here, so CreateControl succeeds whether or not the page can be reached.
void NavigateTo(IUnknown* pControl, const std::wstring& address) {
  IWebBrowser2* pBrowser = nullptr;
  if (FAILED(pControl->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&pBrowser))))
    return;
  BSTR url = SysAllocString(address.c_str());
  VARIANT empty;
  VariantInit(&empty);
  // The empty variants stand for the optional flags, frame name, post data and headers. The caller
  // keeps ownership of the BSTR and frees it afterwards.
  pBrowser->Navigate(url, &empty, &empty, &empty, &empty);
  SysFreeString(url);
  pBrowser->Release();
}

}  // namespace

CAxSite* CAxSite::CreateInstance() { return new CAxSite(); }

CAxSite::~CAxSite() {
  DestroyControl();
  ReleaseAndClear(m_pExternal);
}

HRESULT CAxSite::CreateControl(HWND hWndHost, const std::wstring& name) {
  // One control at a time; after DestroyControl the same site can host another.
  if (m_pControl) return E_UNEXPECTED;
  m_hWndHost = hWndHost;
  CLSID clsid;
  bool bAddress = false;
  HRESULT hr = ResolveControlClass(name, &clsid, &bAddress);
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                        reinterpret_cast<void**>(&m_pControl));
  if (FAILED(hr)) return hr;
  hr = ActivateControl();
  if (FAILED(hr)) {
    // Activation can fail halfway with the client site already set, so the full teardown is
    // needed, not just a Release.
    DestroyControl();
    return hr;
  }
  if (bAddress) NavigateTo(m_pControl, name);
  return S_OK;
}

HRESULT CAxSite::ActivateControl() {
  HRESULT hr = m_pControl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&m_pOleObject));
  if (FAILED(hr)) return hr;
  // Starts at 0, so a control that reports no status gets its site after InitNew.
  DWORD status = 0;
  m_pOleObject->GetMiscStatus(DVASPECT_CONTENT, &status);
  const bool bSiteFirst = (status & OLEMISC_SETCLIENTSITEFIRST) != 0;
  // Controls with this flag read ambient properties through Invoke while they initialise, so the
  // site has to be there before InitNew.
  if (bSiteFirst) m_pOleObject->SetClientSite(this);
  IPersistStreamInit* pPersist = nullptr;
  if (SUCCEEDED(m_pControl->QueryInterface(IID_IPersistStreamInit,
                                           reinterpret_cast<void**>(&pPersist)))) {
    pPersist->InitNew();
    pPersist->Release();
  }
  if (!bSiteFirst) m_pOleObject->SetClientSite(this);
  m_pOleObject->SetHostNames(L"Norr", nullptr);
  RECT rc = {};
  GetClientRect(m_hWndHost, &rc);
  hr = m_pOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_hWndHost, &rc);
  if (FAILED(hr)) return hr;
  // m_pInPlace is normally set by now, through OnInPlaceActivate during DoVerb; if it is not, this
  // does nothing.
  MoveControl(rc);
  return S_OK;
}

void CAxSite::DestroyControl() {
  if (m_pInPlace) {
    // The control usually answers with OnInPlaceDeactivate, which already clears m_pInPlace; the
    // null test in ReleaseAndClear then prevents a second Release. m_pControl keeps the object
    // alive meanwhile.
    m_pInPlace->InPlaceDeactivate();
    ReleaseAndClear(m_pInPlace);
  }
  if (m_pOleObject) {
    m_pOleObject->Close(OLECLOSE_NOSAVE);
    // Makes the control let go of its reference to this site, which breaks the cycle between the
    // two.
    m_pOleObject->SetClientSite(nullptr);
    ReleaseAndClear(m_pOleObject);
  }
  ReleaseAndClear(m_pControl);
}

HRESULT CAxSite::QueryControl(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!m_pControl) return E_NOINTERFACE;
  return m_pControl->QueryInterface(riid, ppv);
}

void CAxSite::MoveControl(const RECT& rc) {
  // Position and clip rectangle are the same, in client coordinates of the host window, so no part
  // of the control is clipped away.
  if (m_pInPlace) m_pInPlace->SetObjectRects(&rc, &rc);
}

void CAxSite::SetExternalDispatch(IDispatch* pExternal) {
  // AddRef comes first for the case where the current pointer is passed again: with a count of 1,
  // releasing first would destroy the object about to be stored.
  if (pExternal) pExternal->AddRef();
  ReleaseAndClear(m_pExternal);
  m_pExternal = pExternal;
}

// ---- IUnknown -------------------------------------------------------------------------------

STDMETHODIMP CAxSite::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // COM identity requires the same pointer for every IUnknown query. Several bases derive from
  // IUnknown, so the IOleClientSite one is the fixed choice.
  if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
    *ppv = static_cast<IOleClientSite*>(this);
  } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite) {
    *ppv = static_cast<IOleInPlaceSite*>(this);
  } else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame) {
    *ppv = static_cast<IOleInPlaceFrame*>(this);
  } else if (riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
  } else if (riid == IID_IDocHostUIHandler) {
    *ppv = static_cast<IDocHostUIHandler*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CAxSite::AddRef() { return InterlockedIncrement(&m_nRefs); }

STDMETHODIMP_(ULONG) CAxSite::Release() {
  // The count is kept in a local because the member no longer exists after the delete.
  const LONG refs = InterlockedDecrement(&m_nRefs);
  if (refs == 0) delete this;
  return refs;
}

// ---- IOleClientSite -------------------------------------------------------------------------

STDMETHODIMP CAxSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP CAxSite::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
  if (ppmk) *ppmk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CAxSite::GetContainer(IOleContainer** ppContainer) {
  if (ppContainer) *ppContainer = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP CAxSite::ShowObject() { return S_OK; }
STDMETHODIMP CAxSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP CAxSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---- IOleWindow -----------------------------------------------------------------------------

STDMETHODIMP CAxSite::GetWindow(HWND* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = m_hWndHost;
  // Fails until CreateControl has stored the host window.
  return m_hWndHost ? S_OK : E_FAIL;
}
STDMETHODIMP CAxSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- IOleInPlaceSite ------------------------------------------------------------------------

STDMETHODIMP CAxSite::CanInPlaceActivate() { return S_OK; }

STDMETHODIMP CAxSite::OnInPlaceActivate() {
  // A repeated notification must not overwrite the pointer already held, or its reference would
  // leak.
  if (m_pInPlace || !m_pControl) return S_OK;
  m_pControl->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlace));
  return S_OK;
}

STDMETHODIMP CAxSite::OnUIActivate() { return S_OK; }

STDMETHODIMP CAxSite::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                       LPRECT lprcPosRect, LPRECT lprcClipRect,
                                       LPOLEINPLACEFRAMEINFO lpFrameInfo) {
  if (!ppFrame || !ppDoc || !lprcPosRect || !lprcClipRect) return E_POINTER;
  *ppFrame = static_cast<IOleInPlaceFrame*>(this);
  // This reference belongs to the control, which releases the frame when done with it. The null
  // document window below means that the frame serves as the document window too.
  AddRef();
  *ppDoc = nullptr;
  GetClientRect(m_hWndHost, lprcPosRect);
  *lprcClipRect = *lprcPosRect;
  if (lpFrameInfo) {
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = GetAncestor(m_hWndHost, GA_ROOT);
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
  }
  return S_OK;
}

STDMETHODIMP CAxSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP CAxSite::OnUIDeactivate(BOOL) { return S_OK; }
STDMETHODIMP CAxSite::OnInPlaceDeactivate() {
  ReleaseAndClear(m_pInPlace);
  return S_OK;
}
STDMETHODIMP CAxSite::DiscardUndoState() { return S_OK; }
STDMETHODIMP CAxSite::DeactivateAndUndo() { return S_OK; }
STDMETHODIMP CAxSite::OnPosRectChange(LPCRECT lprcPosRect) {
  // The control's request is granted unchanged; the next WM_SIZE of the host window puts it back
  // over the whole client area.
  if (lprcPosRect) MoveControl(*lprcPosRect);
  return S_OK;
}

// ---- IOleInPlaceUIWindow and IOleInPlaceFrame: no toolbars, menus or status bar --------------

STDMETHODIMP CAxSite::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP CAxSite::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP CAxSite::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }
STDMETHODIMP CAxSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
STDMETHODIMP CAxSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }
STDMETHODIMP CAxSite::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
STDMETHODIMP CAxSite::RemoveMenus(HMENU) { return S_OK; }
STDMETHODIMP CAxSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP CAxSite::EnableModeless(BOOL) { return S_OK; }
// S_FALSE tells the control that the frame did not use the keystroke.
STDMETHODIMP CAxSite::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

// ---- IDispatch: ambient properties ----------------------------------------------------------

STDMETHODIMP CAxSite::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS*,
                             VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  // Ambient properties can only be read here; puts, method calls and reads without a result
  // variable are refused.
  if (!(wFlags & DISPATCH_PROPERTYGET) || !pVarResult) return DISP_E_MEMBERNOTFOUND;
  VariantInit(pVarResult);
  switch (dispIdMember) {
    case DISPID_AMBIENT_USERMODE:
      V_VT(pVarResult) = VT_BOOL;
      V_BOOL(pVarResult) = VARIANT_TRUE;  // running, not being designed
      return S_OK;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_MESSAGEREFLECT:
      V_VT(pVarResult) = VT_BOOL;
      V_BOOL(pVarResult) = VARIANT_FALSE;
      return S_OK;
    default:
      // An unknown ambient is reported as missing, which leaves the control to its own default.
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---- IDocHostUIHandler ----------------------------------------------------------------------

STDMETHODIMP CAxSite::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
  // S_OK: the host has "shown" its menu, so the page shows none.
  return m_bAllowContextMenu ? S_FALSE : S_OK;
}

STDMETHODIMP CAxSite::GetHostInfo(DOCHOSTUIINFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->dwFlags = m_dwDocHostFlags;
  pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  return S_OK;
}

STDMETHODIMP CAxSite::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                             IOleInPlaceFrame*, IOleInPlaceUIWindow*) {
  // S_FALSE means that the host showed no interface of its own, so the browser goes on with its
  // own.
  return S_FALSE;
}
STDMETHODIMP CAxSite::HideUI() { return S_OK; }
STDMETHODIMP CAxSite::UpdateUI() { return S_OK; }
STDMETHODIMP CAxSite::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CAxSite::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CAxSite::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP CAxSite::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return S_FALSE; }
STDMETHODIMP CAxSite::GetOptionKeyPath(LPOLESTR* pchKey, DWORD) {
  // With no key path given, the browser keeps its standard registry settings.
  if (pchKey) *pchKey = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CAxSite::GetDropTarget(IDropTarget*, IDropTarget** ppDropTarget) {
  if (ppDropTarget) *ppDropTarget = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CAxSite::GetExternal(IDispatch** ppDispatch) {
  if (!ppDispatch) return E_POINTER;
  *ppDispatch = m_pExternal;
  // Without an external object the out pointer is already null here; otherwise the caller receives
  // a reference of its own.
  if (!m_pExternal) return S_FALSE;
  m_pExternal->AddRef();
  return S_OK;
}

STDMETHODIMP CAxSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* ppchURLOut) {
  if (ppchURLOut) *ppchURLOut = nullptr;
  // S_FALSE reports the address as untranslated, so the browser uses the one it has.
  return S_FALSE;
}
STDMETHODIMP CAxSite::FilterDataObject(IDataObject*, IDataObject** ppDORet) {
  if (ppDORet) *ppDORet = nullptr;
  return S_FALSE;
}
