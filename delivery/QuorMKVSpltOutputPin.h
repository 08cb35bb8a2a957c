#pragma once
// One elementary stream leaving the splitter. The parser talks to the pin
// only through its CStreamNotify: frames are copied from the parser's window
// into samples of the pin's own memory allocator, stamped with times and
// flags, and queued downstream through a COutputQueue on a thread of its
// own, in batches the filter sends after each input window (the pin sends
// its batch itself when every private buffer is out), so the parse thread
// waits for a decoder only when every private buffer is in use. Towards the downstream pin the pin negotiates a
// CSubAllocator tied to the input ring; the samples delivered are the
// private allocator's. IMediaSeeking and IMediaPosition come from a
// CParserPosPassThru made on first request.
//
// The pin counts its own references (the filter holds one); it is
// destroyed with the last.

#include <atomic>

#include "CBaseAllocator.h"
#include "CBaseOutputPin.h"
#include "CCritSec.h"
#include "CGenericList.h"
#include "CMediaType.h"
#include "COutputQueue.h"
#include "CStreamNotify.h"
#include "ComPtr.h"

class CBaseFilter;
class CParserPosPassThru;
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
    // Our sub-allocator, never the downstream pin's; *ppAlloc is null on failure.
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
        HRESULT GetCurrentMediaType(AM_MEDIA_TYPE* type) override;
        HRESULT ChangeMediaType(CMediaType* type) override;

    private:
        QuorMKVSpltOutputPin* Pin;
    };

    // The allocator offered downstream: no buffers of its own, tied to the
    // input ring, whose sample holding a returned sample's data it releases.
    class CSubAllocator : public CBaseAllocator {
    public:
        // `source` is the input pin's allocator; one reference is held.
        CSubAllocator(HRESULT* result, IMemAllocator* source);
        ~CSubAllocator() override;

        // Releases the ring sample holding the sample's data and deletes the
        // sample. E_POINTER for null; E_INVALIDARG for a sample that is not
        // one of our CMediaSample objects (left alone).
        STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    protected:
        void Free() override {}

    private:
        IMemAllocator* SourceAllocator;
        CSequentialAllocator* SourceRing;  // SourceAllocator when it is the ring, else null
    };

    HRESULT DeliverFrame(const BYTE* data, REFERENCE_TIME start, REFERENCE_TIME duration, BOOL hasTime,
                         BOOL isKeyframe, int32_t size);
    HRESULT AddMediaType(const CMediaType* type);
    HRESULT ChangeMediaType(const CMediaType* type);
    // The offered types become `type` alone, which becomes the current type.
    HRESULT ReplaceMediaTypes(const CMediaType* type);
    void DeleteMediaTypes();
    // DeliverEndFlush without the seek's segment: the parser's own flush
    // runs on the reader thread in the middle of a parse.
    void EndFlushDownstream();
    void ReleaseCurrentSample();

    CFilterSharedState* Shared;
    CParserPosPassThru* SeekingObject = nullptr;  // made at the first question for it
    CCritSec SeekingObjectLock;                   // held only while SeekingObject is made
    BOOL CanSeek;
    CImplStreamNotify StreamNotify;
    COutputQueue* Queue = nullptr;
    CGenericList<CMediaType> MediaTypes;
    ComPtr<IMemAllocator> DataAllocator;
    // Written on the seeking thread while the reader is paused, read on the reader thread.
    std::atomic<BOOL> Discontinuity{FALSE};
    BOOL TypeChangePending = FALSE;
    CMediaType PendingType;
    IMediaSample* CurrentSample = nullptr;
    LONG CurrentFill = 0;
    LONG BufferSize;
    LONG BufferCount;
};
