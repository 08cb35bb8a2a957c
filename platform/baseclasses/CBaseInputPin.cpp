/*
 * Guards the receiving end of a connection: it settles the allocator and decides whether a sample
 * may pass. The pin holds one reference to the latest allocator until BreakConnect or destruction.
 * BeginFlush, EndFlush, Inactive and Receive set the flags that CheckStreaming reads, so one
 * refused sample turns away the following ones until a flush ends or the pin goes inactive.
 * Receive here checks a sample without using its data; a derived pin does its work after an S_OK
 * from it.
 */
#include "CBaseInputPin.h"

#include "CAutoLock.h"
#include "CMemAllocator.h"

CBaseInputPin::CBaseInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
    }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IMemInputPin) {
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    // Created on the first request and handed out again on later ones. The member keeps its own
    // reference; the AddRef below is the caller's.
    if (m_pAllocator == nullptr) {
        HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr)) {
            *ppAllocator = nullptr;
            return hr;
        }
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    // Upstream often passes back the very allocator that GetAllocator gave it, so the reference is
    // taken before the old one is dropped.
    pAllocator->AddRef();
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
    }
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) {
        return E_POINTER;
    }
    HRESULT hr = CheckStreaming();
    // Compared with S_OK rather than tested with FAILED, because the S_FALSE of a flush is a
    // success code and must turn the sample away too.
    if (hr != S_OK) {
        return hr;
    }
    AM_MEDIA_TYPE* attached = nullptr;
    // A sample carries a type only when the format changes; otherwise GetMediaType gives S_FALSE
    // and the check is skipped.
    if (pSample->GetMediaType(&attached) == S_OK && attached != nullptr) {
        CMediaType type;
        hr = type.Set(*attached);
        // The attached type belongs to the caller of GetMediaType. Freeing it right after the copy
        // covers both the accepted and the refused path.
        DeleteMediaType(attached);
        if (FAILED(hr) || CheckMediaType(&type) != S_OK) {
            // The flag goes up first, so that further samples get VFW_E_RUNTIME_ERROR while the
            // virtual EndOfStream ends the stream and the graph is told to abort.
            m_bRunTimeError = TRUE;
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

// The count of accepted samples is also the index of the next one. With three samples of which the
// second gives S_FALSE, the count is 1 and S_FALSE is returned; with none to process the result is
// S_OK.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    if (pSamples == nullptr || nSamplesProcessed == nullptr) {
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) {
            break;
        }
        ++*nSamplesProcessed;
    }
    return hr;
}

// Asks the pins downstream, since a sample handled here may be passed on in the same call. An
// unconnected output is counted but cannot block, so a filter with just that one gives S_FALSE. An
// error from a peer is read as "may block".
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    int pins = m_pFilter->GetPinCount();
    int outputs = 0;
    for (int index = 0; index < pins; ++index) {
        CBasePin* pin = m_pFilter->GetPin(index);
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (pin == nullptr || FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
            continue;
        }
        ++outputs;
        IPin* connected = nullptr;
        if (FAILED(pin->ConnectedTo(&connected))) {
            continue;
        }
        IMemInputPin* downstream = nullptr;
        HRESULT hr = connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&downstream));
        connected->Release();
        if (FAILED(hr)) {
            return S_OK;  // a peer of unknown kind may block
        }
        hr = downstream->ReceiveCanBlock();
        downstream->Release();
        if (hr != S_FALSE) {
            return S_OK;
        }
    }
    return outputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // Also lifts the block left by a refused type, so streaming can resume after a flush without
    // stopping the filter.
    m_bRunTimeError = FALSE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter*, Quality) { return S_OK; }

HRESULT CBaseInputPin::PassNotify(Quality& q) {
    if (m_pQSink != nullptr) {
        return m_pQSink->Notify(m_pFilter, q);
    }
    if (m_Connected == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    // The peer of an input pin is the upstream output pin, which is where a request to send less
    // or more data has to go.
    IQualityControl* upstream = nullptr;
    if (FAILED(m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream)))) {
        return VFW_E_NOT_FOUND;
    }
    HRESULT hr = upstream->Notify(m_pFilter, q);
    upstream->Release();
    return hr;
}

// The order is the precedence: a pin that is flushing after a run-time error gives S_FALSE, and a
// stopped one gives VFW_E_WRONG_STATE whatever its flags say.
HRESULT CBaseInputPin::CheckStreaming() {
    if (IsStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (m_bFlushing) {
        return S_FALSE;
    }
    if (m_bRunTimeError) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    m_bFlushing = FALSE;
    // Decommitting makes a GetBuffer call that is waiting for a free buffer return, so the
    // upstream thread is not left hanging while the filter stops.
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // Upstream may hold its own reference, so releasing alone would not decommit the memory.
        // The result is ignored: an input pin lets go of its allocator in any case.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}
