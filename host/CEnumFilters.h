#pragma once
// The filters of a graph as they were when the enumerator was made: each one
// referenced for the enumerator's life, so a filter removed meanwhile stays
// valid for whoever is enumerating.

#include <vector>

#include "DirectShowSdk.h"

class CEnumFilters : public IEnumFilters {
public:
    // Starts at `position` of `filters` (each gets a reference).
    CEnumFilters(const std::vector<IBaseFilter*>& filters, size_t position);
    virtual ~CEnumFilters();
    CEnumFilters(const CEnumFilters&) = delete;
    CEnumFilters& operator=(const CEnumFilters&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // S_FALSE when fewer than `cFilters` remained; pcFetched may be null only for one filter.
    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
    // S_FALSE when the skip passed the end (the position is then the end).
    STDMETHODIMP Skip(ULONG cFilters) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override;

private:
    LONG volatile m_cRef = 0;
    std::vector<IBaseFilter*> m_Filters;
    size_t m_Position;
};
