/*
 * Brings the file's bytes into the splitter, either pulled by PullPin through an allocator made in
 * CheckConnect or pushed by the upstream pin; Splitter->PullMode tells which. CompleteConnect
 * starts the parsing once the connection is agreed, and BreakConnect undoes parser, output pins,
 * reader and allocator. Receive passes samples on under StreamingLock, and failures there or in
 * the puller become an EC_ERRORABORT event followed by the end of the stream.
 */
#include "QuorMKVSpltInputPin.h"

#include <new>

#include "CAutoLock.h"
#include "CSequentialAllocator.h"
#include "FilterTemplates.h"
#include "QuorMKVSplitter.h"

// The pin shares the filter's FilterLock as its own, so m_pLock in BeginFlush is that same lock.
QuorMKVSpltInputPin::QuorMKVSpltInputPin(HRESULT* result, QuorMKVSplitter* filter)
    : CBaseInputPin(nullptr, filter, &filter->FilterLock, result, QUOR_WIDE("Input")),
      Splitter(filter),
      PullPin(this) {}

QuorMKVSpltInputPin::~QuorMKVSpltInputPin() {
    // The reader goes before the base pin: its thread calls into this pin.
    PullPin.Disconnect();
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
}

STDMETHODIMP QuorMKVSpltInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // A source that asks for IMemInputPin means to push samples, so pull mode is switched off here
    // and CheckConnect then sets up no reader.
    if (riid == IID_IMemInputPin) {
        Splitter->PullMode = 0;
    }
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT QuorMKVSpltInputPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) {
        return E_POINTER;
    }
    // The registration data's table is the one the pin accepts and proposes.
    for (UINT index = 0; index < g_InputPinTypeCount; ++index) {
        if (*pmt->Type() == *g_InputPinTypes[index].clsMajorType &&
            *pmt->Subtype() == *g_InputPinTypes[index].clsMinorType) {
            return S_OK;
        }
    }
    // S_FALSE is how a DirectShow pin turns down a type without reporting an error.
    return S_FALSE;
}

HRESULT QuorMKVSpltInputPin::GetMediaType(int position, CMediaType* pMediaType) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    // Positions run from 0 to g_InputPinTypeCount - 1. The first one past them ends the
    // enumeration, and this is tested before the pointer.
    if (position >= static_cast<int>(g_InputPinTypeCount)) {
        return VFW_S_NO_MORE_ITEMS;
    }
    if (pMediaType == nullptr) {
        return E_POINTER;
    }
    pMediaType->SetType(g_InputPinTypes[position].clsMajorType);
    pMediaType->SetSubtype(g_InputPinTypes[position].clsMinorType);
    return S_OK;
}

HRESULT QuorMKVSpltInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr) || Splitter->PullMode == 0) {
        return hr;
    }
    auto* ring = new (std::nothrow) CSequentialAllocator(&hr);
    if (ring == nullptr) {
        m_pAllocator = nullptr;
        return E_OUTOFMEMORY;
    }
    IMemAllocator* allocator = nullptr;
    ring->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
    m_pAllocator = allocator;  // the pin's reference
    // The allocator's constructor reports failure through hr, so the test has to come after
    // construction.
    if (FAILED(hr)) {
        return hr;  // BreakConnect releases it
    }
    // Asynchronously: the source reads the requests ahead while the filter parses.
    return PullPin.Connect(pPin, m_pAllocator, FALSE);
}

HRESULT QuorMKVSpltInputPin::CompleteConnect(IPin* pReceivePin) { return Splitter->StartParsing(pReceivePin); }

HRESULT QuorMKVSpltInputPin::BreakConnect() {
    // Parser and output pins go first, while the reader and its allocator still exist. The
    // allocator is released only after the reader has been disconnected from it.
    Splitter->DeleteParser();
    Splitter->RemoveOutputPins();
    if (Splitter->PullMode == 1) {
        PullPin.Disconnect();
    }
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
        // Cleared so that the destructor, which tests the same pointer, does not release it a
        // second time.
        m_pAllocator = nullptr;
    }
    return CBaseInputPin::BreakConnect();
}

HRESULT QuorMKVSpltInputPin::Active() {
    if (Splitter->PullMode == 1) {
        // The puller starts first, and if it fails the base pin is not activated.
        HRESULT hr = PullPin.Active();
        if (FAILED(hr)) {
            return hr;
        }
    }
    return CBasePin::Active();
}

HRESULT QuorMKVSpltInputPin::Inactive() {
    if (Splitter->PullMode == 1) {
        // The reverse of Active: the puller stops before the base class decommits the allocator.
        PullPin.Inactive();
    }
    return CBaseInputPin::Inactive();
}

STDMETHODIMP QuorMKVSpltInputPin::EndOfStream() {
    CAutoLock lock(&Splitter->StreamingLock);
    // Refuses the call while the pin is stopped or flushing, or after a run-time error.
    HRESULT hr = CheckStreaming();
    if (FAILED(hr)) {
        return hr;
    }
    Splitter->EndOfInput();
    return S_OK;
}

STDMETHODIMP QuorMKVSpltInputPin::BeginFlush() {
    // Takes the filter's lock and not StreamingLock, which a Receive in progress holds: waiting
    // for that one would hold up the flush meant to end it.
    CAutoLock lock(m_pLock);
    // The base class marks the pin as flushing first, so new samples are refused before the
    // splitter begins its own flush.
    CBaseInputPin::BeginFlush();
    Splitter->BeginInputFlush();
    return S_OK;
}

STDMETHODIMP QuorMKVSpltInputPin::EndFlush() {
    // Here StreamingLock is right: it waits until a Receive in progress has left before samples
    // are accepted again.
    CAutoLock lock(&Splitter->StreamingLock);
    CBaseInputPin::EndFlush();
    Splitter->EndInputFlush();
    return S_OK;
}

STDMETHODIMP QuorMKVSpltInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CAutoLock lock(&Splitter->StreamingLock);
    return CBasePin::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP QuorMKVSpltInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&Splitter->StreamingLock);
    HRESULT hr = CheckStreaming();
    if (FAILED(hr)) {
        return hr;
    }
    hr = Splitter->ProcessInput(pSample);
    // S_FALSE ends the stream quietly, while a failure also raises EC_ERRORABORT.
    if (hr != S_OK) {
        if (FAILED(hr)) {
            Splitter->NotifyEvent(EC_ERRORABORT, hr, 0);
        }
        // EndOfStream takes StreamingLock again on this thread, which works because a critical
        // section can be re-entered by its owner.
        EndOfStream();
    }
    return hr;
}

STDMETHODIMP QuorMKVSpltInputPin::ReceiveCanBlock() { return S_FALSE; }

void QuorMKVSpltInputPin::CImplPullPin::OnError(HRESULT hr) {
    // This code is dropped entirely, with neither an event nor an end of stream.
    if (hr == VFW_E_WRONG_STATE) {
        return;
    }
    if (FAILED(hr)) {
        Pin->Splitter->NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    Pin->EndOfStream();
}

// Takes StreamingLock because the splitter's sending must not overlap with Receive or EndFlush.
void QuorMKVSpltInputPin::CImplPullPin::OnReadWait() {
    CAutoLock lock(&Pin->Splitter->StreamingLock);
    Pin->Splitter->SendBeforeTheReaderWaits();
}
