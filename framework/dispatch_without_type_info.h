#pragma once
// IDispatch for objects that describe no type: callers (an ActiveX control asking for ambient
// properties, a connection point firing events) reach their members by DISPID alone, so only
// Invoke is left to the object.
#include <windows.h>
#include <ole2.h>

class CDispatchWithoutTypeInfo : public IDispatch {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;

 protected:
  ~CDispatchWithoutTypeInfo() = default;
};
