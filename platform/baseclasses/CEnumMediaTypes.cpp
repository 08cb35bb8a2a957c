/*
 * Walks a pin's media types by asking the pin for one position after another, without storing a
 * list. The enumerator keeps the pin's type version from its creation or last Reset, and Next,
 * Skip and Clone compare it with the pin's current one before they use the position. The pin is
 * referenced for the enumerator's whole life, since each of these calls goes back to it.
 */
#include "CEnumMediaTypes.h"

#include <new>

#include "CBasePin.h"

// A clone takes over the source's version instead of asking the pin, so its copied position stays
// tied to the type list it was counted in.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source) : m_pPin(pin) {
    m_pPin->AddRef();
    if (source != nullptr) {
        m_Position = source->m_Position;
        m_Version = source->m_Version;
    } else {
        m_Version = m_pPin->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

bool CEnumMediaTypes::AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    if (ppMediaTypes == nullptr) {
        return E_POINTER;
    }
    // Without pcFetched a caller could not learn how many entries of a larger request were filled.
    if (pcFetched == nullptr && cMediaTypes != 1) {
        return E_POINTER;
    }
    if (pcFetched != nullptr) {
        *pcFetched = 0;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType type;
        // Any result but S_OK ends the list, errors included. With 3 types and position 2, a
        // request for 2 yields one type, S_FALSE and position 3.
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK) {
            break;
        }
        AM_MEDIA_TYPE* copy = CreateMediaType(&type);
        if (copy == nullptr) {
            break;
        }
        // The position moves only once the copy exists, so after a failed allocation the next call
        // offers the same type again.
        ++m_Position;
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched != nullptr) {
        *pcFetched = fetched;
    }
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    for (ULONG skipped = 0; skipped < cMediaTypes; ++skipped) {
        CMediaType type;
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK) {
            // The steps already taken are kept, so the position is left at the first one the pin
            // did not supply.
            return S_FALSE;
        }
        ++m_Position;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    *ppEnum = nullptr;
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    auto* clone = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    if (clone == nullptr) {
        return E_OUTOFMEMORY;
    }
    clone->AddRef();
    *ppEnum = clone;
    return S_OK;
}
