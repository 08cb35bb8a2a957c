/*
 * Offers downstream samples that point straight into the input ring's memory, and ordinary buffers
 * to a filter that asks for one. WrapFrame takes a sample object from the spares, has the ring
 * hold the memory beneath it and hands it out; the last release arrives in ReleaseBuffer, which
 * undoes the hold and puts the object back among the spares. GetBuffer's samples come from the
 * base's free list and return there through the same ReleaseBuffer. A wrapped frame also holds a
 * reference on the allocator, which therefore outlives it.
 */
#include "CRingSubAllocator.h"

#include <cstdint>
#include <new>

#include "CAutoLock.h"
#include "CSequentialAllocator.h"

namespace {

void PrefetchForWriting(const void* object) {
#if defined(__GNUC__)
    // The sample's fields span two cache lines.
    constexpr int kLine = 64;
    if (object != nullptr) {
        __builtin_prefetch(object, 1);
        __builtin_prefetch(static_cast<const char*>(object) + kLine, 1);
    }
#else
    (void)object;
#endif
}

}  // namespace

// The cast gives null for a null source or one of another class. SourceRing has no reference of
// its own: the one on SourceAllocator keeps it alive.
CRingSubAllocator::CRingSubAllocator(HRESULT* result, IMemAllocator* source)
    : CBaseAllocator(NAME("Ring sub-allocator"), nullptr, result, TRUE, FALSE),
      SourceAllocator(source),
      SourceRing(dynamic_cast<CSequentialAllocator*>(source)) {
    if (SourceAllocator != nullptr) {
        SourceAllocator->AddRef();
    }
}

CRingSubAllocator::~CRingSubAllocator() {
    // Each sample held a reference on us: none is out now.
    Free();
    DeleteList(ReadyFrames);
    DeleteList(ReturnedFrames);
    if (SourceAllocator != nullptr) {
        SourceAllocator->Release();
    }
}

HRESULT CRingSubAllocator::Alloc() {
    HRESULT hr = CBaseAllocator::Alloc();
    // Other success codes, such as S_FALSE, become S_OK. m_bChanged is not cleared here, so
    // AllocateBuffers still sees new properties.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CRingSubAllocator::AllocateBuffers() {
    if (m_lAllocated > 0 && !m_bChanged) {
        return S_OK;
    }
    Free();
    // With a prefix of 16, a size of 100 and a count of 3 the stride is 116, and the samples' data
    // starts at 16, 132 and 248.
    const size_t stride = static_cast<size_t>(m_lPrefix) + static_cast<size_t>(m_lSize);
    if (stride != 0 && static_cast<size_t>(m_lCount) > SIZE_MAX / stride) {
        return E_OUTOFMEMORY;
    }
    BufferMemory = new (std::nothrow) BYTE[stride * static_cast<size_t>(m_lCount)];
    if (BufferMemory == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (LONG index = 0; index < m_lCount; ++index) {
        HRESULT hr = S_OK;
        auto* sample = new (std::nothrow)
            CMediaSample(NAME("Pin buffer"), this, &hr, BufferMemory + stride * static_cast<size_t>(index) + m_lPrefix,
                         m_lSize);
        if (sample == nullptr) {
            // Drops the samples made so far and zeroes m_lAllocated, so the next request starts
            // afresh.
            Free();
            return E_OUTOFMEMORY;
        }
        m_lFree.Add(sample);
        ++m_lAllocated;
    }
    m_bChanged = FALSE;
    return S_OK;
}

// Deletes only what is on the free list, so every buffer must be back: one still out would point
// into freed memory.
void CRingSubAllocator::Free() {
    while (CMediaSample* sample = m_lFree.RemoveHead()) {
        delete sample;
    }
    m_lAllocated = 0;
    delete[] BufferMemory;
    BufferMemory = nullptr;
}

STDMETHODIMP CRingSubAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (ppBuffer == nullptr) {
        return E_POINTER;
    }
    *ppBuffer = nullptr;
    {
        CAutoLock lock(this);
        if (!m_bCommitted) {
            return VFW_E_NOT_COMMITTED;
        }
        HRESULT hr = AllocateBuffers();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Only downstream gives these buffers back, and the thread asking may be
    // the one that would: it is told at once that none is free.
    return CBaseAllocator::GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags | AM_GBF_NOWAIT);
}

HRESULT CRingSubAllocator::WrapFrame(const BYTE* data, LONG size, IMediaSample** sample, bool* atLimit,
                                     LONGLONG* releases) {
    if (atLimit != nullptr) {
        *atLimit = false;
    }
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
    // Taken before the ring is asked, so that nothing can fail once the ring samples are held.
    CRingFrameSample* frame = TakeSpare();
    if (frame == nullptr) {
        HRESULT hr = S_OK;
        frame = new (std::nothrow) CRingFrameSample(this, &hr);
        if (frame == nullptr) {
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            delete frame;
            return hr;
        }
    }
    // Any refusal, even an error code for a size below 1, becomes S_FALSE. With ring samples of
    // 1000 bytes, an accepted frame of 1200 bytes at offset 2500 gets FirstHeld 2 and HeldCount 2.
    if (SourceRing->HoldFrame(data, size, &frame->FirstHeld, &frame->HeldCount, atLimit, releases) != S_OK) {
        KeepSpare(frame);
        return S_FALSE;
    }
    // Read-only for downstream (NotifyAllocator said so); the ring's memory is writable.
    frame->SetPointer(const_cast<BYTE*>(data), size);
    AddRef();  // the sample's hold on us, dropped in ReleaseBuffer
    frame->AddRef();
    *sample = frame;
    return S_OK;
}

// `since` is the count WrapFrame or WrapAwaitsFrames stored in `releases`; a release between that
// call and this one changes the count, so it is not missed.
HRESULT CRingSubAllocator::WaitForFrameRelease(LONGLONG since, DWORD milliseconds) {
    return SourceRing != nullptr ? SourceRing->WaitForFrameRelease(since, milliseconds) : S_FALSE;
}

bool CRingSubAllocator::WrapsEarly() { return SourceRing != nullptr && SourceRing->WrapsEarly(); }

bool CRingSubAllocator::WrapAwaitsFrames(LONGLONG* releases) {
    return SourceRing != nullptr && SourceRing->WrapAwaitsFrames(releases);
}

STDMETHODIMP CRingSubAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr) {
        return E_POINTER;
    }
    auto* frame = dynamic_cast<CRingFrameSample*>(static_cast<CMediaSample*>(pBuffer));
    if (frame == nullptr) {
        return CBaseAllocator::ReleaseBuffer(pBuffer);  // one of GetBuffer's
    }
    if (SourceRing != nullptr) {
        // Must precede KeepSpare: after that another thread may reuse the frame and overwrite both
        // fields, or the frame may be deleted.
        SourceRing->ReleaseFrame(frame->FirstHeld, frame->HeldCount);
    }
    KeepSpare(frame);
    Release();  // may delete us
    return S_OK;
}

CRingSubAllocator::CRingFrameSample* CRingSubAllocator::TakeSpare() {
    CAutoLock lock(&ReadyLock);
    if (ReadyFrames == nullptr) {
        // Taken inside ReadyLock; KeepSpare takes ReturnedLock alone, so the two cannot deadlock.
        // If five frames were returned, one goes out now and the next four calls do without this
        // lock.
        CAutoLock returned(&ReturnedLock);
        ReadyFrames = ReturnedFrames;
        ReturnedFrames = nullptr;
        ReturnedCount = 0;
    }
    CRingFrameSample* frame = ReadyFrames;
    if (frame != nullptr) {
        ReadyFrames = frame->NextSpare;
        // A queue thread wrote the next one last: fetched now, it is here
        // by the next frame instead of stalling it.
        PrefetchForWriting(ReadyFrames);
    }
    return frame;
}

void CRingSubAllocator::KeepSpare(CRingFrameSample* frame) {
    {
        CAutoLock lock(&ReturnedLock);
        // Counts only the returned list: frames moved to the ready list no longer count.
        if (ReturnedCount < kMostSpareFrames) {
            frame->NextSpare = ReturnedFrames;
            ReturnedFrames = frame;
            ++ReturnedCount;
            return;
        }
    }
    // Reached with the lock already dropped, so other threads do not wait on the heap.
    delete frame;
}

void CRingSubAllocator::DeleteList(CRingFrameSample* first) {
    while (first != nullptr) {
        CRingFrameSample* next = first->NextSpare;
        delete first;
        first = next;
    }
}
