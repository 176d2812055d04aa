/*
 * Answers the type queries of IDispatch with nothing: a count of zero, a null type info and no
 * names for any caller.
 */
#include "framework/dispatch_without_type_info.h"

STDMETHODIMP CDispatchWithoutTypeInfo::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

STDMETHODIMP CDispatchWithoutTypeInfo::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDispatchWithoutTypeInfo::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}
