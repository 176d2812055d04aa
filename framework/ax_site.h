#pragma once
// Our ActiveX control container: the site one hosted control talks to. It is the control's
// client site, its in-place site and in-place frame, offers the ambient properties, and,
// for the system's web browser control, the document host UI handler that decides the
// context menu, the document's host flags and the page's external object.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <mshtmhst.h>

#include <string>

#include "framework/dispatch_without_type_info.h"

// The page-host settings of the site.
class IAxAmbientSettings {
 public:
  virtual void SetAllowContextMenu(bool bAllow) = 0;
  virtual bool GetAllowContextMenu() const = 0;
  // DOCHOSTUIFLAG_* values handed to the page's document; 0 for none.
  virtual void SetDocHostFlags(DWORD dwFlags) = 0;
  virtual DWORD GetDocHostFlags() const = 0;
  // The page's "external" object; null removes it. The site holds a reference.
  virtual void SetExternalDispatch(IDispatch* pExternal) = 0;

 protected:
  ~IAxAmbientSettings() = default;
};

class CAxSite final : public IOleClientSite,
                public IOleInPlaceSite,
                public IOleInPlaceFrame,
                public CDispatchWithoutTypeInfo,
                public IDocHostUIHandler,
                public IAxAmbientSettings {
 public:
  // A new site with one reference, held by the caller.
  static CAxSite* CreateInstance();

  // Creates the control named by `name` in `hWndHost` and activates it in place over the
  // window's client area. `name` is a class id ("{...}"), a ProgID, or otherwise an address
  // for the system's web browser control, which is then sent there.
  HRESULT CreateControl(HWND hWndHost, const std::wstring& name);
  // Deactivates and closes the control and lets it go; the site can host again.
  void DestroyControl();
  HRESULT QueryControl(REFIID riid, void** ppv);
  bool HasControl() const { return m_pControl != nullptr; }
  // Places the in-place control over `rc` (host client coordinates).
  void MoveControl(const RECT& rc);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleClientSite
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
  STDMETHODIMP GetContainer(IOleContainer** ppContainer) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL fShow) override;
  STDMETHODIMP RequestNewObjectLayout() override;

  // IOleWindow (in-place site and frame)
  STDMETHODIMP GetWindow(HWND* phwnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                LPRECT lprcPosRect, LPRECT lprcClipRect,
                                LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
  STDMETHODIMP Scroll(SIZE scrollExtant) override;
  STDMETHODIMP OnUIDeactivate(BOOL fUndoable) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(LPCRECT lprcPosRect) override;

  // IOleInPlaceUIWindow and IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT lprectBorder) override;
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS pborderwidths) override;
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS pborderwidths) override;
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* pActiveObject,
                               LPCOLESTR pszObjName) override;
  STDMETHODIMP InsertMenus(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths) override;
  STDMETHODIMP SetMenu(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) override;
  STDMETHODIMP RemoveMenus(HMENU hmenuShared) override;
  STDMETHODIMP SetStatusText(LPCOLESTR pszStatusText) override;
  STDMETHODIMP EnableModeless(BOOL fEnable) override;
  STDMETHODIMP TranslateAccelerator(LPMSG lpmsg, WORD wID) override;

  // IDispatch: the ambient properties
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

  // IDocHostUIHandler
  STDMETHODIMP ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved,
                               IDispatch* pdispReserved) override;
  STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* pInfo) override;
  STDMETHODIMP ShowUI(DWORD dwID, IOleInPlaceActiveObject* pActiveObject,
                      IOleCommandTarget* pCommandTarget, IOleInPlaceFrame* pFrame,
                      IOleInPlaceUIWindow* pDoc) override;
  STDMETHODIMP HideUI() override;
  STDMETHODIMP UpdateUI() override;
  STDMETHODIMP OnDocWindowActivate(BOOL fActivate) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL fActivate) override;
  STDMETHODIMP ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow,
                            BOOL fRameWindow) override;
  STDMETHODIMP TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup,
                                    DWORD nCmdID) override;
  STDMETHODIMP GetOptionKeyPath(LPOLESTR* pchKey, DWORD dw) override;
  STDMETHODIMP GetDropTarget(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) override;
  STDMETHODIMP GetExternal(IDispatch** ppDispatch) override;
  STDMETHODIMP TranslateUrl(DWORD dwTranslate, LPWSTR pchURLIn, LPWSTR* ppchURLOut) override;
  STDMETHODIMP FilterDataObject(IDataObject* pDO, IDataObject** ppDORet) override;

  // IAxAmbientSettings
  void SetAllowContextMenu(bool bAllow) override { m_bAllowContextMenu = bAllow; }
  bool GetAllowContextMenu() const override { return m_bAllowContextMenu; }
  void SetDocHostFlags(DWORD dwFlags) override { m_dwDocHostFlags = dwFlags; }
  DWORD GetDocHostFlags() const override { return m_dwDocHostFlags; }
  void SetExternalDispatch(IDispatch* pExternal) override;

 private:
  CAxSite() = default;
  ~CAxSite();
  CAxSite(const CAxSite&) = delete;
  CAxSite& operator=(const CAxSite&) = delete;

  HRESULT ActivateControl();

  LONG m_nRefs = 1;
  HWND m_hWndHost = nullptr;
  IUnknown* m_pControl = nullptr;          // owned reference
  IOleObject* m_pOleObject = nullptr;      // owned reference
  IOleInPlaceObject* m_pInPlace = nullptr; // owned reference, while active in place
  IDispatch* m_pExternal = nullptr;        // owned reference
  bool m_bAllowContextMenu = true;
  DWORD m_dwDocHostFlags = 0;
};
