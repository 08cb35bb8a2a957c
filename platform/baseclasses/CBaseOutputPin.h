#pragma once
// An output pin delivering through the downstream pin's IMemInputPin.
// Completing a connection decides the allocator (the downstream one if it
// offers one, else our own) with the buffer sizes of DecideBufferSize;
// Active commits it and Inactive decommits it.

#include "CBasePin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);
    ~CBaseOutputPin() override;

    // Also needs the peer's IMemInputPin (E_NOINTERFACE).
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    // DecideAllocator with the peer's IMemInputPin.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The peer's requirements and allocator first, else InitAllocator; both
    // through DecideBufferSize and NotifyAllocator. On failure *ppAlloc is null.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    // A standard memory allocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                      DWORD dwFlags);
    // VFW_E_NOT_CONNECTED without a peer.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // VFW_E_NO_ALLOCATOR without an allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Data flows downstream only: these are refused on an output pin.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};
