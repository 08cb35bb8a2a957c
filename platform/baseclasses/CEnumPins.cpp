/*
 * Steps through a filter's pins by index, up to a pin count recorded when the enumerator is
 * created or reset. The filter's pin version is recorded along with the count, and a mismatch
 * stops Next, Skip and Clone before they rely on an outdated count. The enumerator holds a
 * reference on the filter, and a clone takes its own.
 */
#include "CEnumPins.h"

#include <new>

#include "CBaseFilter.h"
#include "CBasePin.h"

CEnumPins::CEnumPins(CBaseFilter* filter, CEnumPins* source) : m_pFilter(filter) {
    m_pFilter->AddRef();
    if (source != nullptr) {
        // Position, count and version belong together: the copied position is meaningful only
        // against the pin set the source had recorded.
        m_Position = source->m_Position;
        m_PinCount = source->m_PinCount;
        m_Version = source->m_Version;
    } else {
        m_PinCount = m_pFilter->GetPinCount();
        m_Version = m_pFilter->GetPinVersion();
    }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

bool CEnumPins::AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (ppPins == nullptr) {
        return E_POINTER;
    }
    if (pcFetched == nullptr && cPins != 1) {
        return E_POINTER;
    }
    if (pcFetched != nullptr) {
        *pcFetched = 0;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG fetched = 0;
    while (fetched < cPins && m_Position < m_PinCount) {
        CBasePin* pin = m_pFilter->GetPin(m_Position++);
        if (pin == nullptr) {
            break;  // the filter lost a pin without changing its version
        }
        // Each pin handed out carries a reference that the caller must release.
        ppPins[fetched] = pin;
        pin->AddRef();
        ++fetched;
    }
    if (pcFetched != nullptr) {
        *pcFetched = fetched;
    }
    // A request for zero pins also ends here with S_OK, since nothing was missing.
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // The position does not pass m_PinCount, because Next stops there and Skip caps it, so the
    // difference is not negative before the cast. With 3 pins and position 1, left is 2: Skip(2)
    // succeeds, while Skip(5) moves to 3 and returns S_FALSE.
    ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
    if (cPins > left) {
        m_Position = m_PinCount;
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    // With the version read first, a pin change between these reads leaves an old version here,
    // and the next call reports it as out of sync.
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    *ppEnum = nullptr;
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    auto* clone = new (std::nothrow) CEnumPins(m_pFilter, this);
    if (clone == nullptr) {
        return E_OUTOFMEMORY;
    }
    clone->AddRef();
    *ppEnum = clone;
    return S_OK;
}
