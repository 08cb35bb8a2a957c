#include "QuorMKVSpltOutputPin.h"

#include <cstring>
#include <new>

#include "CAutoLock.h"
#include "CBaseFilter.h"
#include "CBaseInputPin.h"
#include "CFilterSharedState.h"
#include "CParserPosPassThru.h"
#include "CRingSubAllocator.h"

namespace {

// What the sub-allocator offers downstream. The numbers it has always
// offered, kept as they are: they are not the input ring's geometry.
constexpr LONG kOfferedBufferCount = 4;
constexpr LONG kOfferedBufferSize = 65536;

// The output queue: samples are batched and sent when the filter says so
// (SendAnyway on every pin, every so often and whenever its reader waits),
// when a batch is full, or when a pin runs out of buffers; the queue's
// thread wakes once per batch. Only for a downstream pin whose Receive can
// block (ReceiveCanBlock): otherwise the batches go out on the parse thread,
// which measured cheaper than a thread's wakes per batch.
constexpr LONG kQueueBatchSize = 50;
constexpr LONG kQueueListSize = 50;

// A segment without a seek: from the start to the largest stop.
constexpr REFERENCE_TIME kSegmentStart = 0;
constexpr REFERENCE_TIME kSegmentStop = 0x7FFFFFFFFFFFFFFFLL;

// Every pin's batch is sent in one call for up to this many pins (the
// splitter has three); any beyond send their own.
constexpr LONG kMostQueuesSentTogether = 8;

// A frame without a positive duration still gets a stop after its start.
constexpr REFERENCE_TIME kMinimumSampleDuration = 1;

// The longest the parse thread waits for frames to give back ring samples
// while a queue still delivers: far longer than a consumer takes for a
// frame, short beside what a queue holds.
constexpr DWORD kFrameReleaseWaitMilliseconds = 100;

}  // namespace

// The pin shares the filter's FilterLock. Delivery uses DataAllocator, made here and independent
// of the allocator that DecideAllocator later agrees with the peer.
QuorMKVSpltOutputPin::QuorMKVSpltOutputPin(HRESULT* result, LPCWSTR pinName, CBaseFilter* filter,
                                           CFilterSharedState* shared, BOOL canSeek, LONG bufferSize,
                                           LONG bufferCount)
    : CBaseOutputPin(nullptr, filter, &shared->FilterLock, result, pinName),
      Shared(shared),
      CanSeek(canSeek),
      StreamNotify(this),
      BufferSize(bufferSize),
      BufferCount(bufferCount) {
    // A pin without its allocator stays usable and delivers nothing, so
    // these results are not the constructor's.
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                  reinterpret_cast<void**>(DataAllocator.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr) && DataAllocator) {
        // The fields are count, size, alignment and prefix: alignment 1 asks for no special
        // address, prefix 0 for no bytes before the data.
        ALLOCATOR_PROPERTIES request = {BufferCount, BufferSize, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        DataAllocator->SetProperties(&request, &actual);
        DataAllocator->Commit();
    } else {
        DataAllocator.Reset();
    }
}

QuorMKVSpltOutputPin::~QuorMKVSpltOutputPin() {
    // The current sample goes back and the queue's thread ends before the allocator is
    // decommitted, so nothing here still uses a buffer by then.
    ReleaseCurrentSample();
    delete Queue;  // normally gone with Inactive; its thread must not outlive the pin
    Queue = nullptr;
    DeleteMediaTypes();
    // Deleted, not released: the object is aggregated, so references to its interfaces are counted
    // on the pin and are gone by now.
    delete SeekingObject;
    if (DataAllocator) {
        DataAllocator->Decommit();
    }
}

STDMETHODIMP QuorMKVSpltOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (Shared->PullMode == 1 && (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) && CanSeek) {
        // Not the filter's lock: a renderer asks for IMediaSeeking from within
        // the end of stream our queue thread delivers, while Stop holds the
        // filter's lock and waits for that thread (seen under Wine's
        // DirectSound renderer behind a decoder's pass-through).
        CParserPosPassThru* seeking = GetSeekingObject();
        return seeking != nullptr ? seeking->NonDelegatingQueryInterface(riid, ppv) : E_OUTOFMEMORY;
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

CParserPosPassThru* QuorMKVSpltOutputPin::GetSeekingObject() {
    if (Shared->PullMode != 1 || !CanSeek) {
        return nullptr;
    }
    CAutoLock lock(&SeekingObjectLock);
    if (SeekingObject == nullptr) {
        HRESULT constructed = S_OK;
        IPin* inputPin = Shared->InputBasePin;
        SeekingObject = new (std::nothrow) CParserPosPassThru(GetOwner(), &constructed, inputPin, Shared);
    }
    return SeekingObject;
}

// This and the release below use the pin's own count. The base pin class would forward them to the
// filter, tying the pin's lifetime to the filter's.
STDMETHODIMP_(ULONG) QuorMKVSpltOutputPin::NonDelegatingAddRef() { return CUnknown::NonDelegatingAddRef(); }

STDMETHODIMP_(ULONG) QuorMKVSpltOutputPin::NonDelegatingRelease() { return CUnknown::NonDelegatingRelease(); }

HRESULT QuorMKVSpltOutputPin::Active() {
    Discontinuity = TRUE;
    if (!IsConnected()) {
        return S_OK;
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        return hr;
    }
    if (Queue != nullptr) {
        return S_OK;  // already active
    }
    hr = S_OK;
    Queue = new (std::nothrow) COutputQueue(GetConnected(), &hr, TRUE, TRUE, kQueueBatchSize, TRUE, kQueueListSize,
                                            THREAD_PRIORITY_NORMAL, false);
    if (Queue == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete Queue;
        Queue = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT QuorMKVSpltOutputPin::Inactive() {
    ReleaseCurrentSample();
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) {
        return hr;
    }
    // Deleting the queue waits for its thread to end, so no sample is sent by it after this
    // returns.
    delete Queue;
    Queue = nullptr;
    return S_OK;
}

HRESULT QuorMKVSpltOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) {
        return E_POINTER;
    }
    for (POSITION position = MediaTypes.GetHeadPosition(); position != nullptr;) {
        const CMediaType* offered = MediaTypes.GetNext(position);
        // The whole type must match, format block included. S_FALSE below counts as a refusal in
        // the base's connection code, so an empty list accepts nothing.
        if (*offered == *pmt) {
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT QuorMKVSpltOutputPin::BreakConnect() {
    RingFrames = nullptr;
    HRESULT hr = CBaseOutputPin::BreakConnect();
    CAutoLock lock(&Shared->FilterLock);
    if (SeekingObject != nullptr && Shared->ActiveSeeker.load() == SeekingObject) {
        Shared->ActiveSeeker = nullptr;
    }
    return hr;
}

HRESULT QuorMKVSpltOutputPin::CompleteConnect(IPin* pReceivePin) {
    if (pReceivePin == nullptr) {
        return E_FAIL;
    }
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT QuorMKVSpltOutputPin::GetMediaType(int position, CMediaType* pMediaType) {
    if (pMediaType == nullptr) {
        return E_POINTER;
    }
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller must compare with S_OK and not just test
    // for failure.
    if (position < 0 || position >= MediaTypes.GetCount()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    POSITION node = MediaTypes.GetHeadPosition();
    for (int index = 0; index < position; ++index) {
        MediaTypes.GetNext(node);
    }
    return pMediaType->Set(*MediaTypes.Get(node));
}

HRESULT QuorMKVSpltOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    if (pPin == nullptr || ppAlloc == nullptr) {
        return E_POINTER;
    }
    *ppAlloc = nullptr;
    RingFrames = nullptr;
    HRESULT hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES properties = {};
        hr = DecideBufferSize(*ppAlloc, &properties);
    }
    if (SUCCEEDED(hr)) {
        hr = pPin->NotifyAllocator(*ppAlloc, TRUE);
    }
    if (SUCCEEDED(hr)) {
        RingFrames = static_cast<CRingSubAllocator*>(*ppAlloc);
        return hr;
    }
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    // A pin that insists on its own allocator is told of it and gets copies
    // from our own buffers, which every frame went into before.
    hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc != nullptr) {
        ALLOCATOR_PROPERTIES properties = {};
        hr = DecideBufferSize(*ppAlloc, &properties);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
        }
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    if (FAILED(hr) && *ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

HRESULT QuorMKVSpltOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) {
    if (pAlloc == nullptr || ppropInputRequest == nullptr) {
        return E_POINTER;
    }
    ppropInputRequest->cBuffers = kOfferedBufferCount;
    ppropInputRequest->cbBuffer = kOfferedBufferSize;
    ppropInputRequest->cbAlign = 1;
    ppropInputRequest->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual = {};
    return pAlloc->SetProperties(ppropInputRequest, &actual);
}

HRESULT QuorMKVSpltOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    if (ppAlloc == nullptr) {
        return E_POINTER;
    }
    *ppAlloc = nullptr;
    ComPtr<IMemAllocator> source;
    if (Shared->InputBasePin != nullptr) {
        Shared->InputBasePin->GetAllocator(source.GetAddressOf());
    }
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CRingSubAllocator(&hr, source.Get());
    if (allocator == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete allocator;
        return hr;
    }
    return allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAlloc));
}

HRESULT QuorMKVSpltOutputPin::DeliverEndOfStream() {
    if (Queue != nullptr) {
        // Sent through the queue and not straight to the peer, so that it arrives after the
        // samples already queued.
        Queue->EOS();
    }
    return S_OK;
}

HRESULT QuorMKVSpltOutputPin::DeliverBeginFlush() {
    LastQueuedStart = -1;
    if (Queue != nullptr) {
        Queue->BeginFlush();
    }
    return S_OK;
}

HRESULT QuorMKVSpltOutputPin::DeliverEndFlush() {
    // The segment must be in place before the flush ends, because the next DeliverFrame reads its
    // start and stop from the seeker for NewSegment.
    if (CParserPosPassThru* seeker = Shared->ActiveSeeker.load()) {
        seeker->ApplyPendingSegment();
    }
    EndFlushDownstream();
    return S_OK;
}

void QuorMKVSpltOutputPin::EndFlushDownstream() {
    Discontinuity = TRUE;
    if (Queue != nullptr) {
        Queue->EndFlush();
    }
}

void QuorMKVSpltOutputPin::ReleaseCurrentSample() {
    if (CurrentSample != nullptr) {
        CurrentSample->Release();
        CurrentSample = nullptr;
    }
    CurrentFill = 0;
}

HRESULT QuorMKVSpltOutputPin::DeliverFrame(const BYTE* data, REFERENCE_TIME start, REFERENCE_TIME duration,
                                           BOOL hasTime, BOOL isKeyframe, int32_t size) {
    if (data == nullptr) {
        return E_INVALIDARG;
    }
    // Without a queue (an inactive pin) there is nobody to hand a sample to.
    if (!DataAllocator || !IsConnected() || Queue == nullptr || size <= 0) {
        return E_FAIL;
    }
    // In place when it fits one private buffer: a longer frame goes out in
    // pieces of that size, as it always has.
    while (RingFrames != nullptr && size <= BufferSize) {
        IMediaSample* frame = nullptr;
        bool atLimit = false;
        LONGLONG releases = 0;
        if (RingFrames->WrapFrame(data, size, &frame, &atLimit, &releases) == S_OK) {
            return StampAndQueue(frame, start, duration, hasTime, isKeyframe);
        }
        // Frames hold as much of the ring as they may. Those still in a
        // queue come back as downstream gets through them: wait for one, as
        // for a buffer of our own, rather than copy every frame from now on
        // behind a slower consumer; those sent on this thread may have come
        // back already. What downstream keeps may never come back: with the
        // queues idle and nothing back, or after a wait for nothing, copy.
        if (!atLimit) {
            break;
        }
        SendEveryPinsBatch();
        if (!AwaitFrameRelease(releases)) {
            break;
        }
    }
    HRESULT result = E_FAIL;
    const BYTE* next = data;
    LONG remaining = size;
    while (remaining > 0) {
        if (CurrentSample == nullptr) {
            CurrentFill = 0;
            HRESULT hr = DataAllocator->GetBuffer(&CurrentSample, nullptr, nullptr, AM_GBF_NOWAIT);
            if (hr == VFW_E_TIMEOUT) {
                // Every buffer is out, some perhaps batched in our own queue
                // unsent: send them, and every other pin's (a sparse stream's
                // sample must not wait while a player paces the reader by
                // this pin), then wait for downstream to give one back.
                SendEveryPinsBatch();
                hr = DataAllocator->GetBuffer(&CurrentSample, nullptr, nullptr, 0);
            }
            if (FAILED(hr) || CurrentSample == nullptr) {
                CurrentSample = nullptr;
                return S_FALSE;
            }
        }
        const LONG capacity = CurrentSample->GetSize();
        const LONG chunk = remaining < capacity ? remaining : capacity;
        BYTE* buffer = nullptr;
        if (chunk <= 0 || capacity - CurrentFill < chunk || FAILED(CurrentSample->GetPointer(&buffer)) ||
            buffer == nullptr) {
            ReleaseCurrentSample();
            return E_FAIL;
        }
        std::memcpy(buffer + CurrentFill, next, static_cast<size_t>(chunk));
        CurrentFill += chunk;
        CurrentSample->SetActualDataLength(CurrentFill);

        IMediaSample* sample = CurrentSample;
        CurrentSample = nullptr;
        CurrentFill = 0;
        result = StampAndQueue(sample, start, duration, hasTime, isKeyframe);

        next += chunk;
        remaining -= chunk;
        start = -1;
        isKeyframe = FALSE;
    }
    return result;
}

HRESULT QuorMKVSpltOutputPin::StampAndQueue(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME duration,
                                            BOOL hasTime, BOOL isKeyframe) {
    if (TypeChangePending) {
        ReplaceMediaTypes(&PendingType);
        sample->SetMediaType(&PendingType);
        TypeChangePending = FALSE;
    } else {
        sample->SetMediaType(nullptr);
    }
    if (hasTime) {
        REFERENCE_TIME stop = duration > 0 ? start + duration : start + kMinimumSampleDuration;
        sample->SetTime(&start, &stop);
        // The later pieces of a split frame carry no start of their own.
        if (start != -1) {
            LastQueuedStart = start;
        }
        if (start < PrerollBefore.load(std::memory_order_relaxed)) {
            sample->SetPreroll(TRUE);
        }
    }
    if (isKeyframe) {
        sample->SetSyncPoint(TRUE);
    }
    if (Discontinuity.exchange(FALSE)) {
        sample->SetDiscontinuity(TRUE);
        REFERENCE_TIME segmentStart = kSegmentStart;
        REFERENCE_TIME segmentStop = kSegmentStop;
        if (CParserPosPassThru* seeker = Shared->ActiveSeeker.load()) {
            segmentStart = seeker->GetSegmentStart();
            segmentStop = seeker->GetSegmentStop();
        }
        Queue->NewSegment(segmentStart, segmentStop, Shared->Rate);
    }
    // The queue takes the reference; the filter sends the batch after each input window.
    return Queue->Receive(sample);
}

void QuorMKVSpltOutputPin::SendAnyway() {
    if (Queue != nullptr) {
        Queue->SendAnyway();
    }
}

bool QuorMKVSpltOutputPin::AnyPinsQueueBusy() {
    CAutoLock lock(&Shared->PinListLock);
    for (POSITION position = Shared->OutputPins.GetHeadPosition(); position != nullptr;) {
        if (Shared->OutputPins.GetNext(position)->QueueBusy()) {
            return true;
        }
    }
    return QueueBusy();
}

bool QuorMKVSpltOutputPin::AwaitFrameRelease(LONGLONG since) {
    const DWORD wait = AnyPinsQueueBusy() ? kFrameReleaseWaitMilliseconds : 0;
    return RingFrames != nullptr && RingFrames->WaitForFrameRelease(since, wait) == S_OK;
}

void QuorMKVSpltOutputPin::WaitForFramesInTheReadersWay() {
    LONGLONG releases = 0;
    while (RingFrames != nullptr && RingFrames->WrapAwaitsFrames(&releases) && AwaitFrameRelease(releases)) {
    }
}

void QuorMKVSpltOutputPin::SendEveryPinsBatch() {
    // All at once: the queue threads that sleep then cost this thread one
    // wake-up call, not one each, the first woken waking the others. But
    // while downstream keeps a frame the reader wraps early before it, and
    // goes past it only where the samples after it are free: those frames
    // must come back soonest, so each queue is woken at once.
    const bool oneByOne = RingFrames != nullptr && RingFrames->WrapsEarly();
    COutputQueue* queues[kMostQueuesSentTogether] = {};
    LONG count = 0;
    bool listed = false;
    CAutoLock lock(&Shared->PinListLock);
    for (POSITION position = Shared->OutputPins.GetHeadPosition(); position != nullptr;) {
        QuorMKVSpltOutputPin* pin = Shared->OutputPins.GetNext(position);
        listed = listed || pin == this;
        if (pin->Queue == nullptr) {
            continue;
        }
        if (oneByOne || count == kMostQueuesSentTogether) {
            pin->SendAnyway();
        } else {
            queues[count++] = pin->Queue;
        }
    }
    // A pin not (yet) in the filter's list still sends its own.
    if (!listed && Queue != nullptr) {
        if (oneByOne || count == kMostQueuesSentTogether) {
            SendAnyway();
        } else {
            queues[count++] = Queue;
        }
    }
    COutputQueue::SendAnyway(queues, count);
}

HRESULT QuorMKVSpltOutputPin::AddMediaType(const CMediaType* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    // The list owns copies, so the caller keeps its own type; DeleteMediaTypes frees them.
    CMediaType* copy = new (std::nothrow) CMediaType();
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(copy->Set(*type)) || MediaTypes.AddTail(copy) == nullptr) {
        delete copy;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void QuorMKVSpltOutputPin::DeleteMediaTypes() {
    while (MediaTypes.GetCount() > 0) {
        delete MediaTypes.RemoveHead();
    }
}

// The argument must not be an entry of the list, since the list is emptied before the type is
// copied. If the copy fails the list stays empty and the pin's current type is unchanged.
HRESULT QuorMKVSpltOutputPin::ReplaceMediaTypes(const CMediaType* type) {
    DeleteMediaTypes();
    HRESULT hr = AddMediaType(type);
    if (FAILED(hr)) {
        return hr;
    }
    return SetMediaType(MediaTypes.GetHead());
}

HRESULT QuorMKVSpltOutputPin::ChangeMediaType(const CMediaType* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    // Unconnected, the type takes effect at once. Connected, it waits for the next frame, and a
    // second change before that frame replaces the first.
    if (!IsConnected()) {
        return ReplaceMediaTypes(type);
    }
    HRESULT hr = PendingType.Set(*type);
    if (FAILED(hr)) {
        return hr;  // the old type stays in force rather than an empty one
    }
    TypeChangePending = TRUE;
    return S_OK;
}

// The parser's calls.

HRESULT QuorMKVSpltOutputPin::CImplStreamNotify::DeliverFrame(int32_t, const BYTE* data, REFERENCE_TIME start,
                                                              REFERENCE_TIME duration, BOOL hasTime,
                                                              BOOL isKeyframe, int32_t size) {
    return Pin->DeliverFrame(data, start, duration, hasTime, isKeyframe, size);
}

HRESULT QuorMKVSpltOutputPin::CImplStreamNotify::AddMediaType(CMediaType* type) { return Pin->AddMediaType(type); }

// A flush the parser asks for itself. It skips DeliverEndFlush, so it does not apply a pending
// seek segment, which would call back into the parser.
HRESULT QuorMKVSpltOutputPin::CImplStreamNotify::Flush() {
    Pin->DeliverBeginFlush();
    Pin->EndFlushDownstream();
    Pin->Discontinuity = TRUE;
    return S_OK;
}

// Unlike Flush this drops nothing: queued samples still go out, and the next frame starts with a
// new segment.
void QuorMKVSpltOutputPin::CImplStreamNotify::MarkDiscontinuity() { Pin->Discontinuity = TRUE; }

void QuorMKVSpltOutputPin::CImplStreamNotify::SetPrerollBefore(REFERENCE_TIME start) {
    Pin->PrerollBefore.store(start > 0 ? start : 0, std::memory_order_relaxed);
}

HRESULT QuorMKVSpltOutputPin::CImplStreamNotify::GetCurrentMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    // The copy has its own format block, which the caller must free. After a change on a connected
    // pin this still gives the old type until the next frame is delivered.
    return CopyMediaType(type, &Pin->m_mt);
}

HRESULT QuorMKVSpltOutputPin::CImplStreamNotify::ChangeMediaType(CMediaType* type) {
    return Pin->ChangeMediaType(type);
}
