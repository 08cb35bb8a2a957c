#include "CRingSubAllocator.h"

#include <new>

#include "CAutoLock.h"
#include "CSequentialAllocator.h"

CRingSubAllocator::CRingSubAllocator(HRESULT* result, IMemAllocator* source)
    : CBaseAllocator(NAME("Ring sub-allocator"), nullptr, result, TRUE, FALSE),
      SourceAllocator(source),
      SourceRing(dynamic_cast<CSequentialAllocator*>(source)) {
    if (SourceAllocator != nullptr) {
        SourceAllocator->AddRef();
    }
}

CRingSubAllocator::~CRingSubAllocator() {
    if (SourceAllocator != nullptr) {
        SourceAllocator->Release();
    }
}

HRESULT CRingSubAllocator::WrapFrame(const BYTE* data, LONG size, IMediaSample** sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    *sample = nullptr;
    {
        CAutoLock lock(this);
        if (!m_bCommitted || SourceRing == nullptr) {
            return S_FALSE;
        }
    }
    LONG firstHeld = 0;
    LONG heldCount = 0;
    if (SourceRing->HoldFrame(data, size, &firstHeld, &heldCount) != S_OK) {
        return S_FALSE;
    }
    HRESULT hr = S_OK;
    // Read-only for downstream (NotifyAllocator said so); the ring's memory is writable.
    auto* frame = new (std::nothrow)
        CRingFrameSample(this, &hr, const_cast<BYTE*>(data), size, firstHeld, heldCount);
    if (frame == nullptr || FAILED(hr)) {
        delete frame;
        SourceRing->ReleaseFrame(firstHeld, heldCount);
        return frame == nullptr ? E_OUTOFMEMORY : hr;
    }
    AddRef();  // the sample's hold on us, dropped in ReleaseBuffer
    frame->AddRef();
    *sample = frame;
    return S_OK;
}

STDMETHODIMP CRingSubAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr) {
        return E_POINTER;
    }
    // Only our frames ever come back here: we hand out no other samples.
    auto* frame = static_cast<CRingFrameSample*>(static_cast<CMediaSample*>(pBuffer));
    if (SourceRing != nullptr) {
        SourceRing->ReleaseFrame(frame->FirstHeld, frame->HeldCount);
    }
    delete frame;
    Release();  // may delete us
    return S_OK;
}
