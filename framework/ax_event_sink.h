#pragma once
// Receives the events a hosted control fires through one of its connection points (for
// example DWebBrowserEvents2) and hands each to a C++ handler.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include "framework/dispatch_without_type_info.h"

class IAxEventHandler {
 public:
  // One event; the arguments are in the platform's order (the last argument first).
  virtual void OnAxEvent(DISPID dispId, DISPPARAMS* pParams) = 0;

 protected:
  ~IAxEventHandler() = default;
};

class CAxEventSink final : public CDispatchWithoutTypeInfo {
 public:
  // A new sink with one reference, held by the caller. `pHandler` is not owned and must
  // outlive the subscription.
  static CAxEventSink* CreateInstance(IAxEventHandler* pHandler, REFIID eventsIid);

  // Subscribes to the source's connection point of the events interface.
  HRESULT Advise(IUnknown* pSource);
  // Ends the subscription; later events are ignored.
  void Unadvise();
  bool IsAdvised() const { return m_pConnectionPoint != nullptr; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

 private:
  CAxEventSink(IAxEventHandler* pHandler, REFIID eventsIid)
      : m_pHandler(pHandler), m_eventsIid(eventsIid) {}
  ~CAxEventSink();
  CAxEventSink(const CAxEventSink&) = delete;
  CAxEventSink& operator=(const CAxEventSink&) = delete;

  LONG m_nRefs = 1;
  IAxEventHandler* m_pHandler;  // not owned; null once unsubscribed
  IID m_eventsIid;
  IConnectionPoint* m_pConnectionPoint = nullptr;  // owned reference while subscribed
  DWORD m_dwCookie = 0;
};
