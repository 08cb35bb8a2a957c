#pragma once
// Enumerates a pin's media types (CBasePin::GetMediaType by position) as
// task-allocated copies the caller frees with DeleteMediaType. A change of
// the pin's type version makes Next, Skip and Clone fail with
// VFW_E_ENUM_OUT_OF_SYNC until Reset.

#include "DirectShowSdk.h"

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source);
    virtual ~CEnumMediaTypes();
    CEnumMediaTypes(const CEnumMediaTypes&) = delete;
    CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    bool AreWeOutOfSync() const;

    LONG volatile m_cRef = 0;
    int m_Position = 0;
    CBasePin* m_pPin;  // referenced
    LONG m_Version = 0;
};
