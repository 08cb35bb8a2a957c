#pragma once
// IMediaPosition with a minimal IDispatch: automation clients get no type
// information; C++ clients call the methods directly.

#include "CUnknown.h"

class CMediaPosition : public CUnknown, public IMediaPosition {
public:
    CMediaPosition(LPCTSTR name, LPUNKNOWN outer, HRESULT* result = nullptr);

    DECLARE_IUNKNOWN
    // IMediaPosition, IDispatch.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
};
