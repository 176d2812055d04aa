// The test control library: class factory, self-registration and the control itself.
#include "test_web_control.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>
#include <olectl.h>

#include <deque>
#include <string>
#include <vector>

namespace {

HMODULE g_hModule = nullptr;
// The single record that the control, its document and its page window all write to. Nothing locks
// it, so controls and the exported functions belong on one thread.
TestWebControlRecord g_record = {0, -1};
// While FALSE, Navigate only queues the address and the control stays in the loading state.
BOOL g_bAutoComplete = TRUE;
class CTestWebControl;
// Set by the constructor and cleared by the destructor of that same control. When the newest
// control goes away, an older one that is still alive does not take its place.
CTestWebControl* g_pLastControl = nullptr;  // not owned

const UINT kCompleteNavigation = WM_APP + 1;
const wchar_t kWindowClass[] = L"NorrTestWebControlPage";

// Cuts text that is too long and still terminates it: with cch 64, at most 63 characters are kept.
// The target must have room for cch characters.
void CopyText(wchar_t* pszTarget, size_t cch, const std::wstring& text) {
  lstrcpynW(pszTarget, text.c_str(), static_cast<int>(cch));
}

// ---- Page script objects -------------------------------------------------------------------

// A minimal late-bound object: names map to ids, Invoke handles them.
class CNamedDispatch : public IDispatch {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_nRefs); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG refs = InterlockedDecrement(&m_nRefs);
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* p) override {
    *p = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    *pp = nullptr;
    return E_NOTIMPL;
  }
  // Goes on after an unknown name so that each id is filled in, but one unknown name makes the
  // whole call return DISP_E_UNKNOWNNAME. Each entry is looked up as a member name, since
  // parameter names are not told apart.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = IdOf(names[i]);
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

 protected:
  virtual ~CNamedDispatch() = default;
  virtual DISPID IdOf(const wchar_t* pszName) const = 0;

 private:
  // Starts at 1, so the code that creates the object already holds a reference and can hand it to
  // a caller without AddRef.
  LONG m_nRefs = 1;
};

// Stands in for the page's window and turns script calls into record entries; no script is run. It
// keeps no state of its own, so it does not matter that the document creates a new one for each
// request.
class CTestPageWindow : public CNamedDispatch {
 public:
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (id == 1 && (flags & DISPATCH_METHOD) && params && params->cArgs >= 1) {
      // execScript(code, language): arguments come last first.
      VARIANT* code = &params->rgvarg[params->cArgs - 1];
      // With two arguments the code is rgvarg[1] and the language rgvarg[0]. With one argument the
      // code is rgvarg[0] and the language is recorded as empty.
      VARIANT* language = params->cArgs >= 2 ? &params->rgvarg[params->cArgs - 2] : nullptr;
      ++g_record.nScripts;
      CopyText(g_record.szLastScript, 1024, V_VT(code) == VT_BSTR ? V_BSTR(code) : L"");
      CopyText(g_record.szLastScriptLanguage, 64,
               language && V_VT(language) == VT_BSTR ? V_BSTR(language) : L"");
      // The result stays VT_EMPTY, as for a script that returns nothing.
      if (result) VariantInit(result);
      return S_OK;
    }
    if (id == 2 && (flags & DISPATCH_METHOD)) {
      ++g_record.nFocusCalls;
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  DISPID IdOf(const wchar_t* name) const override {
    // The comparison ignores case, so "execscript" finds the same id as "execScript".
    if (lstrcmpiW(name, L"execScript") == 0) return 1;
    if (lstrcmpiW(name, L"focus") == 0) return 2;
    return DISPID_UNKNOWN;
  }
};

// Accepts a write to ondragstart and hands out page windows. What is written goes only into
// g_record, because get_Document creates a new document on each call and nothing could be read
// back from an earlier one.
class CTestDocument : public CNamedDispatch {
 public:
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (id == 1 && (flags & DISPATCH_PROPERTYPUT) && params && params->cArgs == 1) {
      // A flag and not a count: a second write leaves it at 1.
      g_record.nDragStartSet = 1;
      // The type is taken from the argument as it was passed, before the conversion below, so a
      // test can tell a VT_BOOL false from a VT_I4 zero although both give the value 0.
      g_record.vtDragStart = V_VT(&params->rgvarg[0]);
      VARIANT value;
      VariantInit(&value);
      // Converts into a separate variant so that the caller's argument is left untouched. If the
      // conversion fails, nDragStartValue keeps its earlier value while the flag and the type are
      // already set.
      if (SUCCEEDED(VariantChangeType(&value, &params->rgvarg[0], 0, VT_I4)))
        g_record.nDragStartValue = V_I4(&value);
      VariantClear(&value);
      return S_OK;
    }
    if ((id == 2 || id == 3) && (flags & DISPATCH_PROPERTYGET) && result) {
      VariantInit(result);
      V_VT(result) = VT_DISPATCH;
      // The object is born with one reference, and that reference passes to the caller through
      // result, who must clear the variant.
      V_DISPATCH(result) = new CTestPageWindow();  // the body is only asked for, never used
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  DISPID IdOf(const wchar_t* name) const override {
    if (lstrcmpiW(name, L"ondragstart") == 0) return 1;
    if (lstrcmpiW(name, L"parentWindow") == 0) return 2;
    if (lstrcmpiW(name, L"body") == 0) return 3;
    return DISPID_UNKNOWN;
  }
};

// ---- The control --------------------------------------------------------------------------

class CTestWebControl final : public IOleObject,
                        public IOleInPlaceObject,
                        public IWebBrowser2,
                        public IConnectionPointContainer {
 public:
  CTestWebControl() {
    // The record describes the newest control.
    const int nInstances = g_record.nInstances;
    g_record = TestWebControlRecord{};
    g_record.nInstances = nInstances + 1;
    // put_Silent stores 0 or 1, so -1 shows that it has not been called on this control.
    g_record.nSilent = -1;
    g_pLastControl = this;
  }

  // Fires one event to every subscribed sink; the Cancel value they left.
  VARIANT_BOOL Fire(DISPID id, const std::wstring& address) {
    // Passed to the sinks by address in the events that can be cancelled; for the other events it
    // stays VARIANT_FALSE and that is what Fire returns.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // One string serves urlValue and, for a new window, the context argument as well. It is
    // therefore freed once at the end, and the variants that point to it must not be cleared
    // separately.
    BSTR url = SysAllocString(address.c_str());
    VARIANT urlValue, empty, status, flags;
    VariantInit(&urlValue);
    V_VT(&urlValue) = VT_BSTR;
    V_BSTR(&urlValue) = url;
    VariantInit(&empty);
    VariantInit(&status);
    V_VT(&status) = VT_I4;
    V_I4(&status) = 404;
    VariantInit(&flags);
    V_VT(&flags) = VT_I4;
    V_I4(&flags) = 0;
    // Passed without AddRef, since the argument is only lent to the sinks for the length of the
    // call. A sink that keeps it must take its own reference.
    IDispatch* self = static_cast<IWebBrowser2*>(this);
    IDispatch* newWindow = nullptr;
    std::vector<VARIANT> args;  // first argument first; reversed below
    // Adds an argument by reference. The pointer refers to a local of Fire, which stays valid
    // because the sinks are called before Fire returns.
    auto add = [&args](VARTYPE vt, void* pointer) {
      VARIANT v;
      VariantInit(&v);
      V_VT(&v) = vt;
      V_BYREF(&v) = pointer;
      args.push_back(v);
    };
    auto addDispatch = [&args](IDispatch* p) {
      VARIANT v;
      VariantInit(&v);
      V_VT(&v) = VT_DISPATCH;
      V_DISPATCH(&v) = p;
      args.push_back(v);
    };
    switch (id) {
      // Here the dispatch pointer is an output: a sink may store its own browser object in
      // newWindow for the new page to open in.
      case DISPID_NEWWINDOW3: {
        add(VT_BYREF | VT_DISPATCH, &newWindow);
        add(VT_BYREF | VT_BOOL, &cancel);
        args.push_back(flags);
        VARIANT context;
        VariantInit(&context);
        V_VT(&context) = VT_BSTR;
        V_BSTR(&context) = url;
        args.push_back(context);
        args.push_back(urlValue);
        break;
      }
      // The status is 404 whatever the address, so a handler can be tested without a server.
      case DISPID_NAVIGATEERROR:
        addDispatch(self);
        add(VT_BYREF | VT_VARIANT, &urlValue);
        add(VT_BYREF | VT_VARIANT, &empty);
        add(VT_BYREF | VT_VARIANT, &status);
        add(VT_BYREF | VT_BOOL, &cancel);
        break;
      // The same empty variant fills three argument positions, which are the frame name, the post
      // data and the headers.
      case DISPID_BEFORENAVIGATE2:
        addDispatch(self);
        add(VT_BYREF | VT_VARIANT, &urlValue);
        add(VT_BYREF | VT_VARIANT, &flags);
        add(VT_BYREF | VT_VARIANT, &empty);
        add(VT_BYREF | VT_VARIANT, &empty);
        add(VT_BYREF | VT_VARIANT, &empty);
        add(VT_BYREF | VT_BOOL, &cancel);
        break;
      case DISPID_NAVIGATECOMPLETE2:
      case DISPID_DOCUMENTCOMPLETE:
        addDispatch(self);
        add(VT_BYREF | VT_VARIANT, &urlValue);
        break;
      // Reports that going back is enabled, regardless of the address passed in and of what has
      // been navigated so far.
      case DISPID_COMMANDSTATECHANGE: {
        VARIANT command, enable;
        VariantInit(&command);
        V_VT(&command) = VT_I4;
        V_I4(&command) = CSC_NAVIGATEBACK;
        VariantInit(&enable);
        V_VT(&enable) = VT_BOOL;
        V_BOOL(&enable) = VARIANT_TRUE;
        args.push_back(command);
        args.push_back(enable);
        break;
      }
      // Other ids are still delivered, but without arguments.
      default:
        break;
    }
    // IDispatch expects the last argument first. For DISPID_BEFORENAVIGATE2 the seven arguments
    // turn round so that Cancel is rgvarg[0] and the browser object is rgvarg[6].
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                         static_cast<UINT>(reversed.size()), 0};
    // A sink may end its subscription while it handles the event.
    std::vector<IDispatch*> sinks = m_sinks;
    // The extra reference keeps a sink alive when RemoveSink drops the control's own reference
    // during the loop. A sink removed that way still receives this event, because the loop runs
    // over the copy.
    for (IDispatch* sink : sinks) sink->AddRef();
    for (IDispatch* sink : sinks) {
      // The sinks are called in the order they subscribed and share the same arguments, so a later
      // one sees the Cancel value an earlier one left and may overwrite it. Their return codes are
      // ignored.
      sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                   nullptr);
      sink->Release();
    }
    // A sink that supplies an object hands over a reference with it. The control opens nothing in
    // it and only gives the reference back.
    if (newWindow) newWindow->Release();
    SysFreeString(url);
    return cancel;
  }

  // Completes the oldest navigation still pending.
  void CompleteNavigation() {
    if (m_pending.empty()) return;
    // The address is copied and taken off the queue before any event is fired, so a sink that
    // calls Navigate from its handler does not disturb this entry.
    const std::wstring address = m_pending.front();
    m_pending.pop_front();
    // A cancelled navigation fires no further events and leaves m_location on the previous
    // address, yet it ends the loading state.
    if (Fire(DISPID_BEFORENAVIGATE2, address) != VARIANT_FALSE) {
      m_readyState = READYSTATE_COMPLETE;
      return;
    }
    // Set before the completion events so that a sink asking for the document or the address gets
    // the new page. This holds for a failing address too.
    m_location = address;
    m_readyState = READYSTATE_COMPLETE;
    // Whether a page fails is decided by the address alone: if it contains the mark, one error
    // event replaces the two completion events.
    if (address.find(NORR_TEST_FAILING_ADDRESS_MARK) != std::wstring::npos) {
      Fire(DISPID_NAVIGATEERROR, address);
    } else {
      Fire(DISPID_NAVIGATECOMPLETE2, address);
      Fire(DISPID_DOCUMENTCOMPLETE, address);
    }
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Each base has its own vtable pointer, so the casts decide which one the caller gets.
    // IUnknown goes through IOleObject each time, because COM compares that pointer to tell
    // whether two interfaces belong to the same object.
    if (riid == IID_IUnknown || riid == IID_IOleObject) {
      *ppv = static_cast<IOleObject*>(this);
    } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) {
      *ppv = static_cast<IOleInPlaceObject*>(this);
    } else if (riid == IID_IDispatch || riid == IID_IWebBrowser2 || riid == IID_IWebBrowserApp ||
               riid == IID_IWebBrowser) {
      *ppv = static_cast<IWebBrowser2*>(this);
    } else if (riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_nRefs); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG refs = InterlockedDecrement(&m_nRefs);
    if (refs == 0) delete this;
    return refs;
  }

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* pSite) override {
    // The new site gets its reference before the old one loses its own; otherwise setting the same
    // site again could destroy it in between. Null detaches the control.
    if (pSite) pSite->AddRef();
    if (m_pSite) m_pSite->Release();
    m_pSite = pSite;
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite** pp) override {
    *pp = m_pSite;
    if (m_pSite) m_pSite->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  // The save option is ignored, since the control has nothing to store.
  STDMETHODIMP Close(DWORD) override { return InPlaceDeactivate(); }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  // Showing and both kinds of activation come down to the same step; the control has no separate
  // UI-active state. Without an active site, the one from SetClientSite is used.
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* pActiveSite, LONG, HWND hwndParent,
                      LPCRECT lprcPosRect) override {
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE)
      return OLEOBJ_S_INVALIDVERB;
    return ActivateInPlace(pActiveSite ? pActiveSite : m_pSite, hwndParent, lprcPosRect);
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* p) override {
    *p = CLSID_NorrTestWebControl;
    return S_OK;
  }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
  STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  // OLEMISC_SETCLIENTSITEFIRST asks the container to call SetClientSite before it initialises the
  // control.
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* p) override {
    *p = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
         OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow and IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* phwnd) override {
    *phwnd = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // Undoes ActivateInPlace and may be called repeatedly: m_pInPlaceSite marks the active state,
  // and when it is null there is nothing to do. Close and the destructor rely on this.
  STDMETHODIMP InPlaceDeactivate() override {
    if (!m_pInPlaceSite) return S_OK;
    if (m_hWnd) {
      // With the pointer cleared, messages sent while the window is being destroyed go to
      // DefWindowProcW instead of to the control.
      SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
      DestroyWindow(m_hWnd);
      m_hWnd = nullptr;
      g_record.hWnd = nullptr;
    }
    IOleInPlaceSite* pSite = m_pInPlaceSite;
    // Cleared before the site is told, so a site that calls InPlaceDeactivate again from its
    // notification returns at the top.
    m_pInPlaceSite = nullptr;
    pSite->OnInPlaceDeactivate();
    pSite->Release();
    return S_OK;
  }
  STDMETHODIMP UIDeactivate() override { return S_OK; }
  // Turns edges into a size: left 10, top 20, right 110, bottom 70 moves the window to 10,20 with
  // 100 by 50 pixels. The clip rectangle is not used.
  STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT) override {
    if (m_hWnd && pos)
      MoveWindow(m_hWnd, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return S_OK;
  }
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

  // IDispatch of the browser: no type information
  STDMETHODIMP GetTypeInfoCount(UINT* p) override {
    *p = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    *pp = nullptr;
    return E_NOTIMPL;
  }
  // The browser object offers no late binding; callers have to use the IWebBrowser2 vtable.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // IWebBrowser: what the view uses, the rest refused
  STDMETHODIMP GoBack() override { return E_NOTIMPL; }
  STDMETHODIMP GoForward() override { return E_NOTIMPL; }
  STDMETHODIMP GoHome() override { return E_NOTIMPL; }
  STDMETHODIMP GoSearch() override { return E_NOTIMPL; }
  // Queues the address and counts the call at once, but leaves m_location alone until
  // CompleteNavigation runs. A null URL counts as an empty string, which is how COM treats a null
  // BSTR.
  STDMETHODIMP Navigate(BSTR URL, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    ++g_record.nNavigations;
    m_pending.push_back(URL ? URL : L"");
    CopyText(g_record.szLastNavigation, 1024, m_pending.back());
    m_readyState = READYSTATE_LOADING;
    // The address stays queued. If A was queued like this and B follows with automatic completion
    // on, the single message for B completes A, because the oldest goes first.
    if (!g_bAutoComplete) return S_OK;
    if (m_hWnd) {
      // Posting lets Navigate return before the events fire, so the host must pump messages to see
      // them. Without a window there is nothing to post to, and the events fire inside the call.
      PostMessageW(m_hWnd, kCompleteNavigation, 0, 0);
    } else {
      CompleteNavigation();
    }
    return S_OK;
  }
  STDMETHODIMP Refresh() override { return E_NOTIMPL; }
  STDMETHODIMP Refresh2(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override { return S_OK; }
  STDMETHODIMP get_Application(IDispatch** pp) override { return NoObject(pp); }
  STDMETHODIMP get_Parent(IDispatch** pp) override { return NoObject(pp); }
  STDMETHODIMP get_Container(IDispatch** pp) override { return NoObject(pp); }
  // Succeeds with a null document until a navigation has gone through, so callers must check the
  // pointer as well as the result. Afterwards each call gives the caller a new object to release.
  STDMETHODIMP get_Document(IDispatch** pp) override {
    if (!pp) return E_POINTER;
    *pp = m_location.empty() ? nullptr : new CTestDocument();
    return S_OK;
  }
  STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_TRUE); }
  STDMETHODIMP get_Type(BSTR* p) override { return Text(p, L"Norr test page"); }
  STDMETHODIMP get_Left(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Left(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Top(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Top(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Width(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Width(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Height(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Height(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_LocationName(BSTR* p) override { return Text(p, m_location); }
  STDMETHODIMP get_LocationURL(BSTR* p) override { return Text(p, m_location); }
  STDMETHODIMP get_Busy(VARIANT_BOOL* p) override {
    // Anything but READYSTATE_COMPLETE counts as busy, including the uninitialized state before
    // the first navigation.
    return BoolValue(p, m_readyState == READYSTATE_COMPLETE ? VARIANT_FALSE : VARIANT_TRUE);
  }

  // IWebBrowserApp
  STDMETHODIMP Quit() override { return E_NOTIMPL; }
  STDMETHODIMP ClientToWindow(int*, int*) override { return E_NOTIMPL; }
  STDMETHODIMP PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Name(BSTR* p) override { return Text(p, L"Norr test web control"); }
  STDMETHODIMP get_HWND(SHANDLE_PTR* p) override {
    *p = reinterpret_cast<SHANDLE_PTR>(m_hWnd);
    return S_OK;
  }
  STDMETHODIMP get_FullName(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Path(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Visible(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_TRUE); }
  STDMETHODIMP put_Visible(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_StatusBar(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_StatusBar(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_StatusText(BSTR* p) override { return Text(p, L""); }
  STDMETHODIMP put_StatusText(BSTR) override { return S_OK; }
  STDMETHODIMP get_ToolBar(int* p) override {
    *p = 0;
    return S_OK;
  }
  STDMETHODIMP put_ToolBar(int) override { return S_OK; }
  STDMETHODIMP get_MenuBar(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_MenuBar(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_FullScreen(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_FullScreen(VARIANT_BOOL) override { return S_OK; }

  // IWebBrowser2
  STDMETHODIMP Navigate2(VARIANT* URL, VARIANT* a, VARIANT* b, VARIANT* c, VARIANT* d) override {
    // Only a direct BSTR is accepted; a string passed by reference has a different type value and
    // is refused.
    if (!URL || V_VT(URL) != VT_BSTR) return E_INVALIDARG;
    return Navigate(V_BSTR(URL), a, b, c, d);
  }
  STDMETHODIMP QueryStatusWB(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
  STDMETHODIMP ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP get_ReadyState(READYSTATE* p) override {
    if (!p) return E_POINTER;
    *p = m_readyState;
    return S_OK;
  }
  STDMETHODIMP get_Offline(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_Offline(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_Silent(VARIANT_BOOL* p) override {
    // The -1 of a control whose Silent property has not been set reads as VARIANT_FALSE.
    return BoolValue(p, g_record.nSilent == 1 ? VARIANT_TRUE : VARIANT_FALSE);
  }
  STDMETHODIMP put_Silent(VARIANT_BOOL value) override {
    g_record.nSilent = value != VARIANT_FALSE ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_TheaterMode(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_TheaterMode(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_AddressBar(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_AddressBar(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP get_Resizable(VARIANT_BOOL* p) override { return BoolValue(p, VARIANT_FALSE); }
  STDMETHODIMP put_Resizable(VARIANT_BOOL) override { return S_OK; }

  // IConnectionPointContainer: one point, DWebBrowserEvents2
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    if (!pp) return E_POINTER;
    if (riid != DIID_DWebBrowserEvents2) {
      *pp = nullptr;
      return CONNECT_E_NOCONNECTION;
    }
    *pp = &m_eventPoint;
    // The point has no count of its own, so the reference handed out is one on the control.
    AddRef();
    return S_OK;
  }

  // The one connection point, part of the control: its references are the control's.
  class CEventPoint : public IConnectionPoint {
   public:
    explicit CEventPoint(CTestWebControl* pOwner) : m_pOwner(pOwner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
      }
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* p) override {
      *p = DIID_DWebBrowserEvents2;
      return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** pp) override {
      *pp = static_cast<IConnectionPointContainer*>(m_pOwner);
      m_pOwner->AddRef();
      return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* pSink, DWORD* pCookie) override {
      return m_pOwner->AddSink(pSink, pCookie);
    }
    STDMETHODIMP Unadvise(DWORD cookie) override { return m_pOwner->RemoveSink(cookie); }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

   private:
    CTestWebControl* m_pOwner;  // not owned: the point is part of it
  };

  // The reference from QueryInterface is kept until RemoveSink or the destructor releases it. A
  // sink that itself holds the control must therefore be unsubscribed, or the two keep each other
  // alive.
  HRESULT AddSink(IUnknown* pSink, DWORD* pCookie) {
    IDispatch* pDispatch = nullptr;
    if (!pSink || FAILED(pSink->QueryInterface(DIID_DWebBrowserEvents2,
                                               reinterpret_cast<void**>(&pDispatch))))
      return CONNECT_E_CANNOTCONNECT;
    m_sinks.push_back(pDispatch);
    // m_cookies runs parallel to m_sinks, so both must grow and shrink together. Counting up
    // before storing makes the first cookie 1, which leaves 0 free to mean no subscription.
    m_cookies.push_back(++m_nLastCookie);
    *pCookie = m_nLastCookie;
    g_record.nSinks = static_cast<int>(m_sinks.size());
    return S_OK;
  }
  HRESULT RemoveSink(DWORD cookie) {
    for (size_t i = 0; i < m_cookies.size(); ++i) {
      if (m_cookies[i] != cookie) continue;
      IDispatch* pSink = m_sinks[i];
      // Both entries go before the sink is released, because its destructor may call back into the
      // control. Removing cookie 2 from 1, 2, 3 leaves 1 and 3, and the next sink gets 4.
      m_sinks.erase(m_sinks.begin() + i);
      m_cookies.erase(m_cookies.begin() + i);
      g_record.nSinks = static_cast<int>(m_sinks.size());
      pSink->Release();
      return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
  }

  static LRESULT CALLBACK PageProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until ActivateInPlace has stored the control, and null again once InPlaceDeactivate has
    // cleared it; DefWindowProcW answers in both phases.
    auto* self = reinterpret_cast<CTestWebControl*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (self && msg == kCompleteNavigation) {
      // A sink may drop the last outside reference during the events. This one keeps the control
      // alive until CompleteNavigation is done, and self must not be touched after the Release.
      self->AddRef();
      self->CompleteNavigation();
      self->Release();
      return 0;
    }
    if (self && msg == WM_PAINT) {
      self->Paint(hWnd);
      return 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
  }

 private:
  ~CTestWebControl() {
    // The window goes first, while the site is still held, and only then are the client site and
    // the sinks released.
    InPlaceDeactivate();
    SetClientSite(nullptr);
    for (IDispatch* sink : m_sinks) sink->Release();
    --g_record.nInstances;
    if (g_pLastControl == this) g_pLastControl = nullptr;
  }

  // Sets the output to null along with the error, so a caller that looks only at the pointer finds
  // no stale value.
  static HRESULT NoObject(IDispatch** pp) {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  static HRESULT BoolValue(VARIANT_BOOL* p, VARIANT_BOOL value) {
    if (!p) return E_POINTER;
    *p = value;
    return S_OK;
  }
  // The caller owns the string and frees it with SysFreeString.
  static HRESULT Text(BSTR* p, const std::wstring& text) {
    if (!p) return E_POINTER;
    *p = SysAllocString(text.c_str());
    return S_OK;
  }

  // Asks the site for permission, announces the activation, and then creates the page window where
  // the site wants it. When already active it changes nothing, not even the position.
  HRESULT ActivateInPlace(IOleClientSite* pSite, HWND hwndParent, LPCRECT pos) {
    if (m_pInPlaceSite) return S_OK;
    if (!pSite || FAILED(pSite->QueryInterface(IID_IOleInPlaceSite,
                                               reinterpret_cast<void**>(&m_pInPlaceSite))))
      return E_FAIL;
    // Compared with S_OK because a site refuses with S_FALSE, which SUCCEEDED would accept.
    if (m_pInPlaceSite->CanInPlaceActivate() != S_OK) {
      m_pInPlaceSite->Release();
      m_pInPlaceSite = nullptr;
      return E_FAIL;
    }
    m_pInPlaceSite->OnInPlaceActivate();
    HWND parent = hwndParent;
    // The site's window takes precedence; hwndParent serves only if the site does not supply one.
    m_pInPlaceSite->GetWindow(&parent);
    IOleInPlaceFrame* pFrame = nullptr;
    IOleInPlaceUIWindow* pDoc = nullptr;
    RECT rcPos = pos ? *pos : RECT{0, 0, 100, 100};
    RECT rcClip = rcPos;
    OLEINPLACEFRAMEINFO frameInfo = {sizeof(frameInfo)};
    // The site may replace the position passed to DoVerb with its own. The frame and document
    // pointers come with references that are given back at once, since the control adds no menus
    // or toolbars.
    if (SUCCEEDED(m_pInPlaceSite->GetWindowContext(&pFrame, &pDoc, &rcPos, &rcClip, &frameInfo))) {
      if (pFrame) pFrame->Release();
      if (pDoc) pDoc->Release();
    }
    m_hWnd = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE, rcPos.left, rcPos.top,
                             rcPos.right - rcPos.left, rcPos.bottom - rcPos.top, parent, nullptr,
                             g_hModule, nullptr);
    // Stored only after creation, so PageProc treats messages sent during CreateWindowExW as
    // ordinary ones.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    g_record.hWnd = m_hWnd;
    g_record.hWndParent = parent;
    return m_hWnd ? S_OK : E_FAIL;
  }

  void Paint(HWND hWnd) {
    PAINTSTRUCT ps;
    // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(hWnd, &ps);
    RECT rc;
    GetClientRect(hWnd, &rc);
    HBRUSH page = CreateSolidBrush(RGB(236, 244, 255));
    // The window class has no background brush, so the whole client area has to be filled here.
    FillRect(dc, &rc, page);
    DeleteObject(page);
    RECT band = {rc.left, rc.top, rc.right, rc.top + 48};
    HBRUSH bandBrush = CreateSolidBrush(RGB(40, 110, 200));
    FillRect(dc, &band, bandBrush);
    DeleteObject(bandBrush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    // The negative height asks for a character height of 22 pixels without the internal leading,
    // which fits the title rectangle from 10 to 44 inside the band of 48.
    HFONT font = CreateFontW(-22, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    RECT title = {rc.left + 16, rc.top + 10, rc.right, rc.top + 44};
    DrawTextW(dc, L"Norr test page", -1, &title, DT_LEFT | DT_SINGLELINE);
    // The old font must be back in the device context before the new one is deleted, since a
    // selected font must not be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    SetTextColor(dc, RGB(30, 50, 90));
    RECT text = {rc.left + 16, rc.top + 64, rc.right - 16, rc.bottom - 16};
    const std::wstring body = L"Address: " + m_location;
    DrawTextW(dc, body.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK);
    EndPaint(hWnd, &ps);
  }

  LONG m_nRefs = 1;
  IOleClientSite* m_pSite = nullptr;          // owned reference
  IOleInPlaceSite* m_pInPlaceSite = nullptr;  // owned reference while active in place
  HWND m_hWnd = nullptr;                      // owned
  READYSTATE m_readyState = READYSTATE_UNINITIALIZED;
  std::deque<std::wstring> m_pending;  // navigations not yet completed, oldest first
  std::wstring m_location;
  std::vector<IDispatch*> m_sinks;  // owned references
  std::vector<DWORD> m_cookies;
  DWORD m_nLastCookie = 0;
  // Gets the owner's address while the owner is still being built, which works because CEventPoint
  // only stores it.
  CEventPoint m_eventPoint{this};
};

class CFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a global object that is not freed by counting, so fixed values are enough and
  // QueryInterface can leave out AddRef.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
    if (pOuter) return CLASS_E_NOAGGREGATION;
    auto* control = new CTestWebControl();
    const HRESULT hr = control->QueryInterface(riid, ppv);
    // Gives back the reference from construction. After a successful query the caller's reference
    // is the only one left; after a failed one the count reaches 0 and the control deletes itself.
    control->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

CFactory g_factory;

// Must run before any control is activated, because ActivateInPlace creates its window from this
// class and with the same module handle.
void RegisterPageClass() {
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.lpfnWndProc = &CTestWebControl::PageProc;
  wc.hInstance = g_hModule;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
}

// Creates the key if needed and writes one string. A null name writes the key's default value.
bool SetKeyValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG result =
      RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

// The text has 38 characters including the braces, so it fits the buffer and can be used as a
// registry key name as it is.
std::wstring ClsidText() {
  wchar_t text[64] = {};
  StringFromGUID2(CLSID_NorrTestWebControl, text, 64);
  return text;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The handle has to be stored first, because RegisterPageClass uses it.
    g_hModule = hInstance;
    RegisterPageClass();
  }
  return TRUE;
}

__declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (clsid != CLSID_NorrTestWebControl) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// Keeps the library loaded when COM looks for unused ones, so the record stays readable after the
// last control is gone and the window class keeps a valid procedure.
__declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return S_FALSE; }

__declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_hModule, path, MAX_PATH);
  const std::wstring clsidKey = L"CLSID\\" + ClsidText();
  // Stops at the first write that fails and leaves the earlier ones in place. The entries link
  // both ways: the class names its ProgID, and the ProgID key leads back to the class for lookups
  // by name. "Apartment" makes COM run the control in a single-threaded apartment, as its unlocked
  // state requires.
  const bool ok = SetKeyValue(clsidKey, nullptr, L"Norr test web control") &&
                  SetKeyValue(clsidKey + L"\\InprocServer32", nullptr, path) &&
                  SetKeyValue(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
                  SetKeyValue(clsidKey + L"\\ProgID", nullptr, NORR_TEST_WEB_CONTROL_PROGID) &&
                  SetKeyValue(std::wstring(NORR_TEST_WEB_CONTROL_PROGID) + L"\\CLSID", nullptr,
                              ClsidText());
  return ok ? S_OK : SELFREG_E_CLASS;
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  // Deletes the keys with their subkeys. The results are ignored, so unregistering twice also
  // returns S_OK.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + ClsidText()).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, NORR_TEST_WEB_CONTROL_PROGID);
  return S_OK;
}

// Hands out a copy, so later events do not change what the caller holds and a fresh call is needed
// to see them. pRecord must not be null.
__declspec(dllexport) void __cdecl TestControl_GetRecord(TestWebControlRecord* pRecord) {
  *pRecord = g_record;
}

// Fires an event without a navigation, so m_location and the ready state stay as they are.
// VARIANT_FALSE can mean that no sink cancelled or that there is no control.
__declspec(dllexport) VARIANT_BOOL __cdecl TestControl_Fire(DISPID id, const wchar_t* address) {
  if (!g_pLastControl) return VARIANT_FALSE;
  return g_pLastControl->Fire(id, address ? address : L"");
}

__declspec(dllexport) void __cdecl TestControl_SetAutoComplete(BOOL bAuto) { g_bAutoComplete = bAuto; }

// GetClientSite adds a reference, so the caller must release the result. Null means that there is
// no control or that it has no site.
__declspec(dllexport) IOleClientSite* __cdecl TestControl_GetSite() {
  if (!g_pLastControl) return nullptr;
  IOleClientSite* pSite = nullptr;
  g_pLastControl->GetClientSite(&pSite);
  return pSite;
}

}  // extern "C"
