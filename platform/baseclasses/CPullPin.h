#pragma once
// Reads an IAsyncReader on a worker thread and hands each filled sample to
// Receive. Positions count bytes × UNITS (REFERENCE_TIME per byte); the
// first read starts at the start aligned down to the allocator's alignment.
// Seek while reading flushes (BeginFlush, pause, EndFlush) and restarts.
// Connected asynchronously, the worker keeps up to kReadAheadDepth requests
// outstanding, so that the source reads while Receive works, and hands the
// samples to Receive strictly in file order whatever order they complete in.

#include <atomic>

#include "CAMThread.h"

class CPullPin : public CAMThread {
public:
    // Requests kept outstanding when connected asynchronously (fewer while
    // the allocator has no free sample, and never more than its buffers as
    // agreed with the reader). An allocator that hands its samples out in
    // order must keep this many free beyond what Receive holds.
    static constexpr LONG kReadAheadDepth = 4;

    CPullPin();
    ~CPullPin() override;  // disconnects

    DWORD ThreadProc() override;

    // Takes the reader of `source` (E_NOINTERFACE without IAsyncReader),
    // agrees the allocator (`allocator` preferred) and reads the length;
    // synchronous reads when `synchronous`. VFW_E_ALREADY_CONNECTED once connected.
    HRESULT Connect(IUnknown* source, IMemAllocator* allocator, BOOL synchronous);
    // Stops the worker and drops the reader and allocator.
    HRESULT Disconnect();
    // Asks the reader for an allocator: 3 × 64 KiB unless `properties` says
    // otherwise. Properties changed later go through here again, so that
    // the reader learns how many requests may be outstanding.
    virtual HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties);
    // The range to read; a running worker is flushed and restarted there.
    HRESULT Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop);
    // The same, of `reader` (not referenced: it must outlive the reading;
    // null: the connected one), which the worker reads with the allocator
    // agreed with the connected one.
    HRESULT Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop, IAsyncReader* reader);
    HRESULT Duration(REFERENCE_TIME* ptDuration);
    // Starts (commits the allocator) or stops (decommits it) the worker.
    HRESULT Active();
    HRESULT Inactive();
    IMemAllocator* GetAllocator() const { return m_pAlloc; }
    // From Receive, on the worker: the next read starts `bytes` further on
    // than the sample being received ends, rounded down to the allocator's
    // alignment, so that data the receiver has no use for are never read.
    // Returns the bytes that will be passed over: 0 outside a reading pass,
    // and 0 when the skip ends short of what is already requested (the
    // receiver then gets those bytes); a longer skip drops the samples in flight.
    LONGLONG SkipAhead(LONGLONG bytes);
    IAsyncReader* GetReader() const { return m_pReader; }
    // From EndOfStream, on the worker: instead of ending, reading goes on
    // over [tStart, tStop) of `reader` (as Seek takes it) in a new pass,
    // with nothing flushed, so that the receiver sees one stream made of
    // several ranges. E_UNEXPECTED outside a reading pass; the range the
    // last Seek gave stays the one a restart reads from.
    HRESULT ContinueAt(REFERENCE_TIME tStart, REFERENCE_TIME tStop, IAsyncReader* reader = nullptr);

    // Callbacks on the worker (flushes on the seeking thread).
    // Anything but S_OK ends the reading pass; a failure goes to OnError.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // On the worker, before it waits for a free sample and, connected
    // asynchronously, for a read that has not completed: the receiver's
    // moment to pass on what it holds.
    virtual void OnReadWait() {}

protected:
    IAsyncReader* m_pReader = nullptr;
    IMemAllocator* m_pAlloc = nullptr;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    REFERENCE_TIME m_tDuration = 0;
    BOOL m_bSync = TRUE;

private:
    enum ThreadMessage : DWORD { TM_Pause, TM_Start, TM_Exit };
    // A request made ahead, by its cookie, until Receive has had it.
    struct InFlight {
        IMediaSample* Sample = nullptr;
        REFERENCE_TIME Stop = 0;  // where the request ends, whatever the reader leaves in the sample
        DWORD_PTR Cookie = 0;
        HRESULT Result = S_OK;
        bool Done = false;
    };

    HRESULT StartThread();
    HRESULT PauseThread();
    HRESULT StopThread();
    // Reading passes from m_tStart until the end, a failure or a request:
    // one, and one more for each ContinueAt at a pass's end.
    void Process();
    // One pass over [start, stop).
    void ProcessPass(REFERENCE_TIME start, REFERENCE_TIME stop);
    // The pass with synchronous reads, one sample at a time.
    void ProcessSync(REFERENCE_TIME current, REFERENCE_TIME stop, LONG bufferSize);
    // A free sample of the allocator, waited for after OnReadWait when none is free at once.
    HRESULT GetBufferOrWait(IMediaSample** sample);
    // The pass with up to `depth` requests ahead.
    void ProcessAhead(REFERENCE_TIME current, REFERENCE_TIME stop, LONG bufferSize, LONG depth);
    // Waits up to `timeout` for the next completed request and marks its slot
    // done; false (and the failure, VFW_E_TIMEOUT when none completed in
    // time) when the reader hands back no sample.
    bool CompleteOne(InFlight* slots, LONGLONG first, LONGLONG next, DWORD timeout, HRESULT* failure);
    // Gets every request of slots[first .. next) back and releases it; once
    // the reader hands back a null sample, the rest are released unreturned.
    void DropInFlight(InFlight* slots, LONGLONG first, LONGLONG next);
    // The aligned byte range of the next sample; false when nothing is left.
    bool NextRange(REFERENCE_TIME current, REFERENCE_TIME stop, LONG bufferSize, REFERENCE_TIME* sampleStop) const;

    // The reader the pass reads.
    IAsyncReader* PassReader() const;
    // Whether the worker's failure is one it was caused to have (a failure of
    // the worker's own making is reported; one of ours is not).
    bool Interrupted();

    ThreadMessage m_State = TM_Exit;
    // The worker's own: the alignment of the current pass (0 outside one),
    // what Receive asked it to pass over, where the sample in Receive ends
    // and where the requests made end (bytes × UNITS).
    LONGLONG m_PassAlignment = 0;
    LONGLONG m_SkipBytes = 0;
    // A pass that ended asked for another over this range (ContinueAt).
    bool m_bContinue = false;
    REFERENCE_TIME m_ContinueStart = 0;
    REFERENCE_TIME m_ContinueStop = 0;
    IAsyncReader* m_pContinueReader = nullptr;
    // The reader the next Process starts with (Seek's; null: m_pReader),
    // and the one the pass reads, which a pause or stop flushes: written by
    // the worker between passes, read by the thread that pauses it.
    IAsyncReader* m_pStartReader = nullptr;
    std::atomic<IAsyncReader*> m_pPassReader{nullptr};
    REFERENCE_TIME m_ReceivedEnd = 0;
    REFERENCE_TIME m_RequestedEnd = 0;
    // Tells each request from those of earlier passes, which a reader may
    // still hand back after a pass ended (they are ignored).
    DWORD_PTR m_NextCookie = 1;
    CCritSec m_AccessLock;
    // Set from before a seek, pause or stop disturbs the worker (flushes,
    // decommits) until the worker has taken the request: failures it meets
    // meanwhile are the disturbance, not errors for OnError.
    std::atomic<bool> m_bInterrupting{false};
};
