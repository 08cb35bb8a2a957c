#pragma once
// An input pin receiving samples through IMemInputPin: allocator
// negotiation (GetAllocator offers a standard memory allocator,
// NotifyAllocator takes the upstream choice), the flushing and run-time
// error flags, and CheckStreaming, which Receive runs first.

#include <atomic>

#include "CBasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // IMemInputPin, then CBasePin's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // CheckStreaming; a sample whose attached type the pin refuses raises
    // EC_ERRORABORT, sets the run-time error and gives VFW_E_INVALIDMEDIATYPE.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    // S_OK when some connected output pin of the filter may block (or it has none), else S_FALSE.
    STDMETHODIMP ReceiveCanBlock() override;

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // Input pins take no quality messages: S_OK, nothing done.
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;

    // Passes a quality message to the sink, else upstream; VFW_E_NOT_FOUND when nobody takes it.
    HRESULT PassNotify(Quality& q);
    // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();
    // Decommits the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Inactive() override;
    HRESULT BreakConnect() override;
    BOOL IsFlushing() const { return m_bFlushing; }
    BOOL IsReadOnly() const { return m_bReadOnly; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    BOOL m_bReadOnly = FALSE;
    std::atomic<BOOL> m_bFlushing{FALSE};  // read by the streaming thread
};
