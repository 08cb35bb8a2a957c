#pragma once
// The input ring of the pull-mode reader. One block of count × size bytes
// whose samples leave strictly in address order and wrap at the end of the
// block, so that everything received but not yet parsed is one contiguous
// window the parser reads in place, however many samples it spans.
//
// With a window capacity (SetWindowCapacity) the first samples of the block
// are a guard that GetBuffer never hands out: when the window reaches the
// ring end, its tail is copied into the guard, ending exactly where the
// first handed-out sample begins, so the window stays contiguous while the
// reader has requests ahead in the samples after it. Without one the tail
// moves into the front samples themselves, which works only while nothing
// is requested ahead.
//
// The filter's data path, for every sample the reader delivers:
// AddToWindow (sample), Parse (GetWindowStart, GetPendingBytes), and on
// success Consume (bytes used); the reader then releases its own reference.
// Consume (GetPendingBytes) drops the whole window (stop, flush, end of input).
// The window methods run on one thread at a time (the filter's streaming lock);
// GetBuffer may run on the reader thread beside them.
//
// Once the filter allows it (AllowFrameHolds), frames delivered where they
// were read hold the ring samples they lie in (HoldFrame), so those samples go back to the reader only when the window
// has consumed them and every frame in them has been released (ReleaseFrame,
// on any thread). Frames hold at most half the handed-out samples (beyond
// that they are copied), and however long downstream holds them the reader
// never waits for one: no frame is held in the reserve, the first guard + 2
// samples after the guard (a full window and the reader's next), and a
// reader that meets a held sample wraps there early: past it, the window's
// tail moved into the guard's worth of samples after it, where those and
// the reader's next are free; else to the start of a lap after the ring end
// or to the reserve (the tail goes into the guard), so that its lap is never
// shorter than those samples. A lap after the ring end starts past the reserve instead, its
// tail moved into the reserve's last samples, so that while downstream holds
// little the frames of every lap but that tail may be held in place.

#include <atomic>

#include "CAMEvent.h"
#include "CMediaSample.h"
#include "CMemAllocator.h"

class CSequentialAllocator : public CMemAllocator {
public:
    // A ring table of this many entries or more cannot be made (E_OUTOFMEMORY).
    static constexpr LONG MaximumSampleCount = LONG{1} << 30;
    // A frame held in place lies in at most this many ring samples; a longer
    // one is copied (the window limit keeps frames far shorter).
    static constexpr LONG kMaximumFrameSpan = 16;

    explicit CSequentialAllocator(HRESULT* result);
    ~CSequentialAllocator() override;
    CSequentialAllocator(const CSequentialAllocator&) = delete;
    CSequentialAllocator& operator=(const CSequentialAllocator&) = delete;

    // The sample whose data begins at the next ring position, waiting for it
    // even while other samples are free. The times are ignored.
    // E_POINTER for a null out pointer; VFW_E_NOT_COMMITTED before Commit and
    // after Decommit, also for a caller that was waiting; VFW_E_TIMEOUT with
    // AM_GBF_NOWAIT when that sample is not free, or when the reader would wrap
    // early into the reserve (WrapAwaitsFrames). The out pointer is null on failure.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;

    // The longest window a Consume may leave, in bytes; it sizes the guard
    // (whole samples) from the next Commit on. 0, the default: no guard, and
    // at most half the ring in whole samples. E_INVALIDARG below 0.
    HRESULT SetWindowCapacity(LONG bytes);

    // Lets HoldFrame hold frames (off by default: it refuses every one), and
    // from the next Commit on starts a fresh ring's first lap at the first
    // sample that frames may hold, so that a short file's frames all may.
    void AllowFrameHolds();

    // The first unconsumed byte and the number of unconsumed bytes.
    BYTE* GetWindowStart();
    LONG GetPendingBytes();

    // Appends a delivered sample's data to the window, which then holds a
    // reference on the sample until its bytes are consumed; an empty window
    // starts at the sample (a flush or a skip may have dropped the samples
    // before it). S_FALSE for a sample of length 0 (not held). E_POINTER for
    // null; E_INVALIDARG for a sample that is not one this ring hands out;
    // E_UNEXPECTED when its data does not begin where the window ends (the
    // window would no longer be the file's bytes in order). Nothing changes
    // on failure.
    HRESULT AddToWindow(IMediaSample* sample);

    // Marks byteCount bytes at the window start as used and returns every
    // sample whose bytes are all used. When more than the window capacity
    // (without one, half the ring) would stay unread the whole window is
    // dropped instead, so that the reader always finds its next sample free:
    // S_FALSE then. A window left ending at the ring end is moved in front of
    // the first handed-out sample (into the guard, or without one into the
    // front samples); without a guard that move's failure is returned with
    // the bytes consumed all the same (the tail stays at the ring end, the
    // next Consume tries again). E_INVALIDARG for a count outside
    // 0 .. GetPendingBytes(), nothing changed.
    HRESULT Consume(LONG byteCount);

    // The ring sample whose data holds `address`; null outside the ring.
    CMediaSample* SampleAt(const BYTE* address);

    // The handed-out samples that frames may hold at once (HoldLimit).
    LONG GetFrameHoldLimit();
    // The handed-out samples that frames hold now.
    LONG GetFrameHeldSamples();
    // Whether the reader met a sample frames hold (and wrapped early before
    // it) in this lap or the two before: something downstream keeps a frame.
    bool WrapsEarly();
    // Whether the reader's next sample is one frames hold, before which it
    // wraps early, and it would wrap into the reserve (whose frames are
    // copied): frames given back meanwhile may let it go on past the held
    // sample or at a lap start, or at the sample itself. GetBuffer with
    // AM_GBF_NOWAIT then says VFW_E_TIMEOUT; one that may wait decides at
    // once, and should it take the reserve, later laps take it at that held
    // sample without asking, until that sample is handed out again. With
    // `releases`, GetFrameReleases as this saw it, for WaitForFrameRelease.
    bool WrapAwaitsFrames(LONGLONG* releases = nullptr);

    // Holds the ring samples that `size` bytes at `data` lie in, for a frame
    // that downstream reads in place, and writes the first sample's index
    // and the count, to give back to ReleaseFrame. S_FALSE, nothing held,
    // when the frame must be copied instead: outside the window, in the
    // guard (a wrapped tail the next wrap overwrites), in a ring without a
    // guard, in the samples after the guard that the reader must always find
    // free, or when its samples would take the frames' holds past the limit.
    // E_POINTER for null outputs; E_INVALIDARG for a size below 1. With
    // `atLimit`, whether it was refused only for the limit; with `releases`,
    // GetFrameReleases as that refusal saw it, for WaitForFrameRelease.
    HRESULT HoldFrame(const BYTE* data, LONG size, LONG* firstSample, LONG* sampleCount, bool* atLimit = nullptr,
                      LONGLONG* releases = nullptr);
    // Gives back what one HoldFrame took; a sample that nothing holds any
    // more goes back to the reader once the window has consumed it.
    void ReleaseFrame(LONG firstSample, LONG sampleCount);

    // How many times frames have given back the last hold on a sample.
    LONGLONG GetFrameReleases();
    // Waits at most `milliseconds` for frames to give back a sample after
    // `since` (a GetFrameReleases): S_OK when they did, S_FALSE when none
    // came. After a wait that came to nothing, a wait from the same count
    // gives S_FALSE at once: frames kept for ever cost one wait, not one
    // per frame. 0 milliseconds only looks, and is no such wait.
    HRESULT WaitForFrameRelease(LONGLONG since, DWORD milliseconds);

    // The base's, and the end of the wait for a tail that will not come
    // when the ring's last sample comes back unread.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // Lays the samples out as the ring and indexes them; the window and the
    // next position start at the first sample handed out (with frame holds
    // allowed, at the first that frames may hold), also when allocation fails. E_OUTOFMEMORY for the table; E_INVALIDARG with a
    // prefix (the ring's samples must be adjacent) or with a guard that
    // leaves fewer than two samples beyond a full window; E_UNEXPECTED when
    // the base's samples are not laid out at a stride of the buffer size.
    HRESULT Alloc() override;

private:
    // Copies the unread tail at the ring end to end where the first
    // handed-out sample begins: into the guard, or without one into as many
    // front samples as it needs, which it takes.
    HRESULT Compact();
    HRESULT IndexSamples();
    // Releases SampleIndex[first .. end - 1], none of the guard's; without
    // the lock (a release takes it and may wake the reader).
    void ReleaseSamples(LONG first, LONG end);
    BYTE* RingEnd() const { return RingBase + static_cast<ptrdiff_t>(RingCount) * RingSampleSize; }
    // The first sample frames may hold: the reader must always find a full
    // window and two more samples after the guard before a held one.
    LONG FirstHoldableSample() const { return GuardCount + GuardCount + 2; }
    // How many samples frames may hold at once: half of those handed out,
    // and none without a guard, before the first holdable sample or while
    // holds are not allowed.
    LONG HoldLimit() const {
        const LONG half = (RingCount - GuardCount) / 2;
        const LONG holdable = RingCount - FirstHoldableSample();
        return !FrameHoldsAllowed || GuardCount == 0 || holdable <= 0 ? 0 : (half < holdable ? half : holdable);
    }
    // Where the reader goes on after the ring end: with frame holds, in a
    // ring long enough, past the reserve; else at the first handed-out sample.
    BYTE* LapStart() const;
    // Where the reader went on after the byte before `windowEnd`, when the
    // window wraps there: after the ring end and after an early wrap, as it
    // chose then.
    BYTE* WrapTarget(const BYTE* windowEnd) const;
    // Where the reader goes on when it meets the held sample `held`: past
    // it and the samples frames hold after it, a guard's samples on (which
    // the tail moves into), when those and the reader's next two are free;
    // else where a lap after the ring end starts (the tail into the
    // reserve's last samples) when those samples and a lap of the guard + 2
    // before the held one are free; else the first handed-out sample.
    // Under the lock.
    LONG SkipTarget(LONG held) const;
    // Whether ring samples first .. end - 1 are all on the free list.
    bool AllFree(LONG first, LONG end) const;
    // Takes a free sample off the free list as GetBuffer does; false when it
    // is not free. Under the lock.
    bool TakeFree(CMediaSample* sample);
    // Whether frames hold the sample at `position` while the window does not.
    bool HeldOnlyByFrames(const BYTE* position) const;
    // Whether the reader went on at the first handed-out sample after the
    // byte before `windowEnd`: the ring end, or an early wrap.
    bool EndsLap(const BYTE* windowEnd) const;
    // The first sample GetBuffer hands out: the guard ends there.
    BYTE* HandOutBase() const { return RingBase + static_cast<ptrdiff_t>(GuardCount) * RingSampleSize; }
    // The largest window a Consume may leave: the capacity; without one,
    // whole samples, at most half the ring, so that the tail and the front
    // samples it moves to never overlap.
    LONGLONG WindowLimit() const {
        return GuardCount > 0 ? RingWindowCapacity : static_cast<LONGLONG>(RingCount / 2) * RingSampleSize;
    }

    BYTE* NextPosition = nullptr;
    CMediaSample** SampleIndex = nullptr;
    // Per ring sample, how many frames downstream hold in it; beside it, how
    // many samples at least one frame holds.
    LONG* FrameHolds = nullptr;
    LONG FrameHeldSamples = 0;
    // Samples given back by frames, signalled on FrameReleased while
    // FrameReleaseWaiters wait for one; the count a wait last came to
    // nothing at (-1: none).
    std::atomic<LONGLONG> FrameReleases{0};  // changed under the lock; read without it while spinning
    LONGLONG FruitlessWaitAt = -1;
    LONG FrameReleaseWaiters = 0;
    CAMEvent FrameReleased;
    // The reader's laps, ended at the ring end or early, and the one an early
    // wrap last ended (-1: none since the last Commit).
    static constexpr LONGLONG kEarlyWrapLaps = 2;
    LONGLONG Laps = 0;
    LONGLONG LastEarlyWrapLap = -1;
    // The held sample at which a reader that could wait went into the
    // reserve all the same, until a wrap there goes elsewhere or the sample
    // is handed out again (-1: none).
    LONG ReserveWrapAt = -1;
    // Per ring sample: the reader wrapped early after it, and has not handed
    // it out again since; and the sample it went on at.
    bool* WrapsAfter = nullptr;
    LONG* WrapsTo = nullptr;
    // Where the reader went on after the ring's last sample, and whether the
    // window's tail of that lap is still to move into the reserve (the reader
    // hands out no reserve sample until it has, or will never come).
    BYTE* RingEndTarget = nullptr;
    bool TailDueInReserve = false;
    LONG PendingBytes = 0;
    BYTE* WindowStart = nullptr;
    BYTE* RingBase = nullptr;
    // The ring's geometry as laid out by the last Alloc: the agreed
    // properties may change later without the ring changing.
    LONG RingCount = 0;
    LONG RingSampleSize = 0;
    LONG GuardCount = 0;
    LONG RingWindowCapacity = 0;
    LONG WindowCapacity = 0;  // as last set; the ring takes it at Alloc
    bool FrameHoldsAllowed = false;
};
