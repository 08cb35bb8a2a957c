#pragma once
// Enumerates a filter's pins in index order. When the filter's pin set
// changes (its pin version), Next, Skip and Clone fail with
// VFW_E_ENUM_OUT_OF_SYNC until Reset.

#include "DirectShowSdk.h"

class CBaseFilter;

class CEnumPins : public IEnumPins {
public:
    // `source` non-null clones its position and version.
    CEnumPins(CBaseFilter* filter, CEnumPins* source);
    virtual ~CEnumPins();
    CEnumPins(const CEnumPins&) = delete;
    CEnumPins& operator=(const CEnumPins&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // S_FALSE when fewer than `cPins` remained; pcFetched may be null only for one pin.
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    bool AreWeOutOfSync() const;

    LONG volatile m_cRef = 0;
    int m_Position = 0;
    int m_PinCount = 0;
    CBaseFilter* m_pFilter;  // referenced
    LONG m_Version = 0;
};
