/*
 * Negotiates a connection between two pins and keeps the outcome: the peer, with a reference, in
 * m_Connected and the agreed type in m_mt. Connect passes to AgreeMediaType, which has
 * TryMediaTypes walk lists of types and AttemptConnection try each candidate; that one calls the
 * peer's ReceiveConnection, the receiving half of the same handshake. Both halves call
 * CheckConnect, CheckMediaType, SetMediaType and CompleteConnect in that order, and BreakConnect
 * after a failure. Connecting and disconnecting hold m_pLock.
 */
#include "CBasePin.h"

#include <cstring>
#include <new>

#include "CAutoLock.h"
#include "CEnumMediaTypes.h"
#include "WideString.h"

CBasePin::CBasePin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr, result), m_dir(direction), m_pLock(lock), m_pFilter(filter) {
    // A constructor cannot return an error, so a failed allocation shows only in *result, with
    // m_pName left null. Creators should check the result before using the pin.
    if (pinName != nullptr) {
        size_t length = WideLength(pinName) + 1;
        m_pName = new (std::nothrow) WCHAR[length];
        if (m_pName != nullptr) {
            WideCopy(m_pName, length, pinName);
        } else if (result != nullptr) {
            *result = E_OUTOFMEMORY;
        }
    }
}

CBasePin::~CBasePin() {
    delete[] m_pName;
    if (m_Connected != nullptr) {
        m_Connected->Release();
    }
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IPin) {
        return GetInterface(static_cast<IPin*>(this), ppv);
    }
    if (riid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin lives as long as its filter: references on a pin are the filter's.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

namespace {

// A type Connect can try without asking either pin for more.
bool IsFullySpecified(const CMediaType* type) {
    return type != nullptr && !type->IsPartiallySpecified();
}

}  // namespace

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    CMediaType requested;
    // Stays null when the caller names no type, and TryMediaTypes then tries every type offered.
    // Otherwise it points at the local copy, which lives until the call below returns.
    const CMediaType* partial = nullptr;
    if (pmt != nullptr) {
        if (FAILED(requested.Set(*pmt))) {
            return E_OUTOFMEMORY;
        }
        partial = &requested;
    }
    return AgreeMediaType(pReceivePin, partial);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A complete type gets one attempt and its result is final; the lists are consulted only for a
    // partial type or none.
    if (IsFullySpecified(pmt)) {
        return AttemptConnection(pReceivePin, pmt);
    }
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        // With m_bTryMyTypesFirst FALSE, pass 0 compares true with false, so the peer's types come
        // first and ours follow in pass 1. With it TRUE the order is reversed.
        bool mine = (pass == 0) == (m_bTryMyTypesFirst != FALSE);
        IEnumMediaTypes* enumerator = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&enumerator) : pReceivePin->EnumMediaTypes(&enumerator);
        if (SUCCEEDED(hr) && enumerator != nullptr) {
            hr = TryMediaTypes(pReceivePin, pmt, enumerator);
            enumerator->Release();
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
            // A specific reason beats the general one.
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_NO_ACCEPTABLE_TYPES) {
                failure = hr;
            }
        }
    }
    return failure;
}

// Tries the enumerator's types in order until one connects. Of several specific failures the last
// is returned: candidates failing with VFW_E_TYPE_NOT_ACCEPTED, VFW_E_NO_TRANSPORT and E_FAIL
// yield VFW_E_NO_TRANSPORT.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    if (FAILED(pEnum->Reset())) {
        return failure;
    }
    for (;;) {
        AM_MEDIA_TYPE* offered = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &offered, &fetched) != S_OK || fetched != 1 || offered == nullptr) {
            return failure;
        }
        CMediaType candidate;
        HRESULT hr = candidate.Set(*offered);
        // The enumerator allocated this type for the caller. With the copy made it can go at once,
        // and the exits below need not free it.
        DeleteMediaType(offered);
        if (FAILED(hr)) {
            return hr;
        }
        if (pmt == nullptr || candidate.MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, &candidate);
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) {
                failure = hr;
            }
        }
    }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // CheckConnect may have acquired something before failing, as an override can, and
        // BreakConnect is the hook that gives it back.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Only S_OK accepts a type. S_FALSE is a refusal but also a success code, so it becomes an
    // error below; otherwise the callers, which test SUCCEEDED, would take the pin as connected.
    if (hr == S_OK) {
        // Set before the remaining hooks so that their overrides can already reach the peer; every
        // failure from here on takes it back.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) {
                    return S_OK;
                }
                // The peer has completed its half by now and would go on believing it is
                // connected, so it must be told. After a failed ReceiveConnection there is nothing
                // of that kind to undo.
                pReceivePin->Disconnect();
            }
        }
        m_Connected->Release();
        m_Connected = nullptr;
    } else if (SUCCEEDED(hr)) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    BreakConnect();
    return hr;
}

// The passive half: it checks and stores the connector but does not call its ReceiveConnection,
// which would start the handshake over. The pin ends up either fully connected with S_OK or
// without a peer.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type;
    hr = type.Set(*pmt);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(&type);
        if (hr == S_OK) {
            m_Connected = pConnector;
            m_Connected->AddRef();
            hr = SetMediaType(&type);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pConnector);
                if (SUCCEEDED(hr)) {
                    return S_OK;
                }
            }
            m_Connected->Release();
            m_Connected = nullptr;
        } else if (SUCCEEDED(hr)) {
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    // This test is what sets the public method apart from DisconnectInternal, which breaks the
    // connection in any state. Both take the lock, so it is entered twice by the same thread.
    if (!IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr) {
        return S_FALSE;
    }
    // Runs while m_Connected is still valid, so overrides can use the peer. A failure leaves the
    // connection standing. Only this side is undone; the peer needs its own Disconnect.
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) {
        return hr;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    // Taken under the lock, so the peer cannot be released by a disconnect before the caller has
    // its own reference.
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr) {
        // Leaves no stray pointers in the caller's structure, which can then be freed like a
        // filled one.
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr) {
        return E_POINTER;
    }
    // The caller receives a reference to the filter and has to release it.
    pInfo->pFilter = m_pFilter;
    if (m_pFilter != nullptr) {
        m_pFilter->AddRef();
    }
    WideCopy(pInfo->achName, MAX_PIN_NAME, m_pName);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr) {
        return E_POINTER;
    }
    *pPinDir = m_dir;
    return S_OK;
}

// The id is the pin's name, the same string CBaseFilter::FindPin compares, so an id from here
// leads back to this pin. The caller owns the copy and frees it with CoTaskMemFree.
STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (Id == nullptr) {
        return E_POINTER;
    }
    *Id = WideDuplicateTask(m_pName);
    return *Id != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) {
        return E_POINTER;
    }
    CMediaType type;
    if (FAILED(type.Set(*pmt))) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = CheckMediaType(&type);
    // Reduces the answer to yes or no: an error from CheckMediaType also becomes S_FALSE.
    return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    auto* enumerator = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    *ppEnum = enumerator;
    if (enumerator == nullptr) {
        return E_OUTOFMEMORY;
    }
    enumerator->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

// Only records the segment; passing it downstream is left to derived pins.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // No reference is taken, so the sink must stay alive until it is replaced. Null removes it,
    // and CBaseInputPin::PassNotify then turns to the upstream pin.
    m_pQSink = piqc;
    return S_OK;
}

HRESULT CBasePin::Inactive() {
    // An error belongs to one run; without this the pin would still refuse samples after a
    // restart.
    m_bRunTimeError = FALSE;
    return S_OK;
}

// Offers no types by default, which ends an enumeration at position 0. VFW_S_NO_MORE_ITEMS is a
// success code, so callers must compare with S_OK before using the type.
HRESULT CBasePin::GetMediaType(int position, CMediaType*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) {
        return E_POINTER;
    }
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    HRESULT hr = pPin->QueryDirection(&direction);
    if (FAILED(hr)) {
        return hr;
    }
    // Two pins fit only when their directions differ: input against input gives
    // VFW_E_INVALID_DIRECTION. pPin must not be null, which Connect and ReceiveConnection ensure.
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}
