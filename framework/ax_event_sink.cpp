/*
 * Connects a reference-counted IDispatch sink to a control's connection point and forwards its
 * events to the handler. Advise keeps the connection point and the cookie, and Unadvise needs both
 * to end the subscription. A source normally holds its own reference to an advised sink, so the
 * owner must call Unadvise and not count on the destructor.
 */
#include "framework/ax_event_sink.h"

#include <ocidl.h>

CAxEventSink* CAxEventSink::CreateInstance(IAxEventHandler* pHandler, REFIID eventsIid) {
  return new CAxEventSink(pHandler, eventsIid);
}

CAxEventSink::~CAxEventSink() { Unadvise(); }

HRESULT CAxEventSink::Advise(IUnknown* pSource) {
  if (!pSource) return E_POINTER;
  if (m_pConnectionPoint) return E_UNEXPECTED;
  IConnectionPointContainer* pContainer = nullptr;
  HRESULT hr = pSource->QueryInterface(IID_IConnectionPointContainer,
                                       reinterpret_cast<void**>(&pContainer));
  if (FAILED(hr)) return hr;
  IConnectionPoint* pPoint = nullptr;
  hr = pContainer->FindConnectionPoint(m_eventsIid, &pPoint);
  pContainer->Release();
  if (FAILED(hr)) return hr;
  hr = pPoint->Advise(static_cast<IDispatch*>(this), &m_dwCookie);
  if (FAILED(hr)) {
    pPoint->Release();
    return hr;
  }
  m_pConnectionPoint = pPoint;
  return S_OK;
}

void CAxEventSink::Unadvise() {
  // Cleared for good: a later Advise on this sink would deliver nothing.
  m_pHandler = nullptr;
  if (!m_pConnectionPoint) return;
  // The source may drop the last reference inside Unadvise; the destructor then finds the member
  // null, and the local still allows the Release.
  IConnectionPoint* pPoint = m_pConnectionPoint;
  m_pConnectionPoint = nullptr;
  pPoint->Unadvise(m_dwCookie);
  pPoint->Release();
}

STDMETHODIMP CAxEventSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == m_eventsIid) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CAxEventSink::AddRef() { return InterlockedIncrement(&m_nRefs); }

STDMETHODIMP_(ULONG) CAxEventSink::Release() {
  const LONG refs = InterlockedDecrement(&m_nRefs);
  if (refs == 0) delete this;
  return refs;
}

STDMETHODIMP CAxEventSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                                  VARIANT*, EXCEPINFO*, UINT*) {
  if (m_pHandler && pDispParams) m_pHandler->OnAxEvent(dispIdMember, pDispParams);
  return S_OK;
}
