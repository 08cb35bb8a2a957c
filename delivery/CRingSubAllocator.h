#pragma once
// The allocator an output pin offers downstream. Its samples are frames
// where the input ring read them (WrapFrame), read-only, each holding the
// ring samples it lies in until downstream releases it; the ring then learns
// of it (ReleaseFrame) and gives those samples back to the reader once the
// parser has consumed them too. A downstream filter that asks it for a
// buffer of its own (GetBuffer) gets one of the buffers its properties
// promise, made at the first such request.

#include "CBaseAllocator.h"
#include "CCritSec.h"

class CSequentialAllocator;

class CRingSubAllocator : public CBaseAllocator {
public:
    // `source` is the input pin's allocator; one reference is held. A source
    // that is not the ring leaves every frame to be copied.
    CRingSubAllocator(HRESULT* result, IMemAllocator* source);
    ~CRingSubAllocator() override;
    CRingSubAllocator(const CRingSubAllocator&) = delete;
    CRingSubAllocator& operator=(const CRingSubAllocator&) = delete;

    // A sample of `size` bytes at `data`, in place in the ring, with one
    // reference for the caller and no times or flags. S_FALSE (null) when
    // the frame must be copied: not committed, no ring, or the ring will not
    // hold it (see CSequentialAllocator::HoldFrame; `atLimit` and
    // `releases` as there). E_POINTER for a null out pointer, E_OUTOFMEMORY.
    HRESULT WrapFrame(const BYTE* data, LONG size, IMediaSample** sample, bool* atLimit = nullptr,
                      LONGLONG* releases = nullptr);
    // The ring's WaitForFrameRelease, WrapsEarly and WrapAwaitsFrames;
    // without a ring S_FALSE, false and false.
    HRESULT WaitForFrameRelease(LONGLONG since, DWORD milliseconds);
    bool WrapsEarly();
    bool WrapAwaitsFrames(LONGLONG* releases);

    // One of the buffers the properties promise, writable, at once: never
    // waits for a release that may not come. VFW_E_NOT_COMMITTED when not
    // committed, VFW_E_TIMEOUT when downstream holds all of them,
    // E_OUTOFMEMORY, E_POINTER.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;

    // A frame's last release: the ring samples it held are given back and
    // the sample is kept for a later frame; a buffer of GetBuffer's goes
    // back to the free list. E_POINTER for null.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // Commit makes no buffers: most graphs never ask for one.
    HRESULT Alloc() override;
    // The buffers of GetBuffer, once all are back after a decommit.
    void Free() override;

private:
    // A frame in the ring and the ring samples it holds.
    class CRingFrameSample : public CMediaSample {
    public:
        CRingFrameSample(CBaseAllocator* allocator, HRESULT* result) : CMediaSample(NAME("Ring frame"), allocator, result) {}

        LONG FirstHeld = 0;
        LONG HeldCount = 0;
        CRingFrameSample* NextSpare = nullptr;
    };

    // Frames given back are kept for the next ones, up to this many: a
    // frame is made on the parse thread and given back on a queue thread,
    // and the heap is slowest at exactly that.
    static constexpr LONG kMostSpareFrames = 256;

    // Makes the promised buffers if none are made; under the lock.
    HRESULT AllocateBuffers();
    // A kept frame sample, or null; takes ReadyLock (and ReturnedLock when
    // the ready ones have run out).
    CRingFrameSample* TakeSpare();
    // Keeps a frame sample given back (or never handed out) for a later
    // frame, or deletes it when enough are kept; takes ReturnedLock.
    void KeepSpare(CRingFrameSample* frame);
    static void DeleteList(CRingFrameSample* first);

    IMemAllocator* SourceAllocator;
    CSequentialAllocator* SourceRing;  // SourceAllocator when it is the ring, else null
    BYTE* BufferMemory = nullptr;      // the buffers of GetBuffer, when made
    // Frame samples kept: those given back, and those the frame-making
    // thread took from them all at once. Two lists under two locks, so that
    // the threads giving frames back and the one making them do not pass a
    // lock between them for every frame.
    CCritSec ReadyLock;
    CRingFrameSample* ReadyFrames = nullptr;
    CCritSec ReturnedLock;
    CRingFrameSample* ReturnedFrames = nullptr;
    LONG ReturnedCount = 0;
};
