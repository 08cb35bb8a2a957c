#pragma once
// One elementary stream leaving the splitter. The parser talks to the pin
// only through its CStreamNotify: frames are stamped with times and flags
// and queued downstream through a COutputQueue, in batches the filter sends
// after each input window (the pin sends its batch itself when every private
// buffer is out); on a thread of its own when the downstream pin's Receive
// can block, so the parse thread waits for a decoder only when every private
// buffer is in use, else on the parse thread.
//
// The pin offers downstream a CRingSubAllocator; where downstream takes it,
// a frame goes out where the input ring read it. A frame is copied into a
// sample of the pin's own memory allocator where it must be: downstream
// insists on its own allocator, the frame is not in the ring's window (the
// parser rewrote it or collected it outside), lies in the ring's guard (a
// wrapped tail), is larger than a private buffer (it is split as always), or
// frames already hold half the ring. IMediaSeeking and IMediaPosition come
// from a CParserPosPassThru made on first request.
//
// The pin counts its own references (the filter holds one); it is
// destroyed with the last.

#include <atomic>

#include "CBaseOutputPin.h"
#include "CCritSec.h"
#include "CGenericList.h"
#include "CMediaType.h"
#include "COutputQueue.h"
#include "CStreamNotify.h"
#include "ComPtr.h"

class CBaseFilter;
class CParserPosPassThru;
class CRingSubAllocator;
class CSequentialAllocator;
struct CFilterSharedState;

class QuorMKVSpltOutputPin : public CBaseOutputPin {
public:
    // `filter` is the splitter, `shared` the same object's shared state.
    // The private allocator of `bufferCount` × `bufferSize` bytes is made and
    // committed here; a pin without it delivers nothing.
    QuorMKVSpltOutputPin(HRESULT* result, LPCWSTR pinName, CBaseFilter* filter, CFilterSharedState* shared,
                         BOOL canSeek, LONG bufferSize, LONG bufferCount);
    ~QuorMKVSpltOutputPin() override;
    QuorMKVSpltOutputPin(const QuorMKVSpltOutputPin&) = delete;
    QuorMKVSpltOutputPin& operator=(const QuorMKVSpltOutputPin&) = delete;

    // IMediaSeeking and IMediaPosition in pull mode when the pin may seek
    // (E_OUTOFMEMORY when the seeking object cannot be made), else the base pin's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The pin's own count, not the filter's.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The pin's seeking object, made now if it was not yet; null when it
    // cannot be made or the pin may not seek.
    CParserPosPassThru* GetSeekingObject();
    // The start time of the last timed sample the pin queued since it was
    // last flushed, on the delivered times' scale; -1 for none.
    REFERENCE_TIME GetLastQueuedStart() const { return LastQueuedStart.load(); }

    // Marks the next sample a discontinuity; connected: commits the
    // sub-allocator and starts the output queue.
    HRESULT Active() override;
    // Drops a half-filled sample, decommits the sub-allocator and ends the queue.
    HRESULT Inactive() override;
    // S_OK for a type equal to an offered one, else S_FALSE.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Also gives up seeking ownership when this pin's seeking object holds it.
    HRESULT BreakConnect() override;
    // E_FAIL without a receiving pin.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The offered types in the order added; VFW_S_NO_MORE_ITEMS past the end.
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
    // Our sub-allocator, read-only; when downstream refuses it, downstream's
    // own (frames are then always copied). *ppAlloc is null on failure.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;
    HRESULT InitAllocator(IMemAllocator** ppAlloc) override;
    // Each goes through the queue when there is one; S_OK.
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    // Also marks the next sample a discontinuity and hands a seek's pending
    // segment to the parser while the reader is paused.
    HRESULT DeliverEndFlush() override;

    // The queue sends what it has batched now (nothing without a queue); the
    // filter calls it every so often and whenever its reader waits.
    void SendAnyway();
    // SendAnyway on every output pin of the filter, this one included.
    void SendEveryPinsBatch();
    // Before the reader waits, once every pin's batch is sent: while the
    // ring says the reader's next wrap would go into the reserve only for
    // frames on their way downstream (CSequentialAllocator::WrapAwaitsFrames),
    // waits for them as at the hold limit.
    void WaitForFramesInTheReadersWay();
    // Whether the queue holds or delivers samples, a queue thread's or the
    // parse thread's batch; and whether any pin's of the filter does.
    bool QueueBusy() { return Queue != nullptr && !Queue->IsIdle(); }
    bool AnyPinsQueueBusy();

    CStreamNotify* GetStreamNotify() { return &StreamNotify; }

private:
    // The parser's view of the pin; every call goes to the pin.
    class CImplStreamNotify : public CStreamNotify {
    public:
        explicit CImplStreamNotify(QuorMKVSpltOutputPin* pin) : Pin(pin) {}
        HRESULT DeliverFrame(int32_t trackNumber, const BYTE* data, REFERENCE_TIME start, REFERENCE_TIME duration,
                             BOOL hasTime, BOOL isKeyframe, int32_t size) override;
        HRESULT AddMediaType(CMediaType* type) override;
        HRESULT Flush() override;
        void MarkDiscontinuity() override;
        void SetPrerollBefore(REFERENCE_TIME start) override;
        HRESULT GetCurrentMediaType(AM_MEDIA_TYPE* type) override;
        HRESULT ChangeMediaType(CMediaType* type) override;

    private:
        QuorMKVSpltOutputPin* Pin;
    };

    HRESULT DeliverFrame(const BYTE* data, REFERENCE_TIME start, REFERENCE_TIME duration, BOOL hasTime,
                         BOOL isKeyframe, int32_t size);
    // Times, flags, a pending type and a pending segment onto one sample, as
    // every sample of a frame gets them; then the queue takes it.
    HRESULT StampAndQueue(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME duration, BOOL hasTime,
                          BOOL isKeyframe);
    HRESULT AddMediaType(const CMediaType* type);
    HRESULT ChangeMediaType(const CMediaType* type);
    // The offered types become `type` alone, which becomes the current type.
    HRESULT ReplaceMediaTypes(const CMediaType* type);
    void DeleteMediaTypes();
    // Waits for frames to give back a ring sample after `since`, as long
    // as a queue may still give one back (else only looks): whether one came.
    bool AwaitFrameRelease(LONGLONG since);
    // DeliverEndFlush without the seek's segment: the parser's own flush
    // runs on the reader thread in the middle of a parse.
    void EndFlushDownstream();
    void ReleaseCurrentSample();

    CFilterSharedState* Shared;
    CParserPosPassThru* SeekingObject = nullptr;  // made at the first question for it
    CCritSec SeekingObjectLock;                   // held only while SeekingObject is made
    // Written by the delivering thread, read by a track switch's restart.
    std::atomic<REFERENCE_TIME> LastQueuedStart{-1};
    BOOL CanSeek;
    CImplStreamNotify StreamNotify;
    COutputQueue* Queue = nullptr;
    CGenericList<CMediaType> MediaTypes;
    ComPtr<IMemAllocator> DataAllocator;
    // Our sub-allocator when downstream took it (m_pAllocator holds it), else null.
    CRingSubAllocator* RingFrames = nullptr;
    // Written on the seeking thread while the reader is paused, read on the reader thread.
    std::atomic<BOOL> Discontinuity{FALSE};
    // Samples starting before it are preroll; set as Discontinuity is.
    std::atomic<REFERENCE_TIME> PrerollBefore{0};
    BOOL TypeChangePending = FALSE;
    CMediaType PendingType;
    IMediaSample* CurrentSample = nullptr;
    LONG CurrentFill = 0;
    LONG BufferSize;
    LONG BufferCount;
};
