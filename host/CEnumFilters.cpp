/*
 * Walks a private copy of a filter list with one index, m_Position, that Next and Skip advance and
 * Reset sets to zero. The copy holds its own references, and Next adds another for each filter it
 * hands out, so the caller releases those separately. A clone copies list and position and then
 * moves independently.
 */
#include "CEnumFilters.h"

#include <new>

CEnumFilters::CEnumFilters(const std::vector<IBaseFilter*>& filters, size_t position)
    : m_Filters(filters), m_Position(position) {
    for (IBaseFilter* filter : m_Filters) {
        filter->AddRef();
    }
}

CEnumFilters::~CEnumFilters() {
    for (IBaseFilter* filter : m_Filters) {
        filter->Release();
    }
}

STDMETHODIMP CEnumFilters::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
        *ppv = static_cast<IEnumFilters*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumFilters::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumFilters::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP CEnumFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
    if (ppFilter == nullptr || (pcFetched == nullptr && cFilters != 1)) {
        return E_POINTER;
    }
    ULONG fetched = 0;
    // With 3 filters left and 5 asked for, 3 are stored and the result is S_FALSE; the other two
    // slots of ppFilter are not written.
    while (fetched < cFilters && m_Position < m_Filters.size()) {
        ppFilter[fetched] = m_Filters[m_Position++];
        ppFilter[fetched]->AddRef();
        ++fetched;
    }
    if (pcFetched != nullptr) {
        *pcFetched = fetched;
    }
    return fetched == cFilters ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumFilters::Skip(ULONG cFilters) {
    // Comparing with what is left avoids a sum that could overflow. At position 3 of 5, skipping 2
    // gives S_OK and skipping 4 gives S_FALSE; both end at 5.
    size_t left = m_Filters.size() - m_Position;
    if (cFilters > left) {
        m_Position = m_Filters.size();
        return S_FALSE;
    }
    m_Position += cFilters;
    return S_OK;
}

STDMETHODIMP CEnumFilters::Reset() {
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumFilters::Clone(IEnumFilters** ppEnum) {
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    auto* clone = new (std::nothrow) CEnumFilters(m_Filters, m_Position);
    if (clone == nullptr) {
        *ppEnum = nullptr;
        return E_OUTOFMEMORY;
    }
    // The count starts at 0, so this is the caller's reference.
    clone->AddRef();
    *ppEnum = clone;
    return S_OK;
}
