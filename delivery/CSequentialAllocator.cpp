#include "CSequentialAllocator.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "CAutoLock.h"

namespace {

// Keeps an object alive across calls that may drop its last other reference:
// the samples a Consume releases can be all that still holds the allocator.
class ReferenceHold {
public:
    explicit ReferenceHold(IUnknown* object) : m_Object(object) { m_Object->AddRef(); }
    ~ReferenceHold() { m_Object->Release(); }
    ReferenceHold(const ReferenceHold&) = delete;
    ReferenceHold& operator=(const ReferenceHold&) = delete;

private:
    IUnknown* m_Object;
};

// How often WaitForFrameRelease looks for a release before it sleeps: some
// tens of microseconds, about what a queue thread takes to wake and give
// frames back.
constexpr LONG kFrameReleaseSpins = 1000;

BYTE* DataOf(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    return data;
}

}  // namespace

CSequentialAllocator::CSequentialAllocator(HRESULT* result)
    : CMemAllocator(NAME("CSequential Allocator"), nullptr, result) {
    m_bLargePages = true;  // the reader writes every sample in its first lap
}

CSequentialAllocator::~CSequentialAllocator() {
    delete[] SampleIndex;
    delete[] FrameHolds;
    delete[] WrapsAfter;
    delete[] WrapsTo;
}

HRESULT CSequentialAllocator::Alloc() {
    CAutoLock lock(this);
    // Commit lays the ring out only while every sample is free, so no frame holds any.
    delete[] SampleIndex;
    SampleIndex = nullptr;
    delete[] FrameHolds;
    FrameHolds = nullptr;
    FrameHeldSamples = 0;
    delete[] WrapsAfter;
    WrapsAfter = nullptr;
    delete[] WrapsTo;
    WrapsTo = nullptr;
    RingBase = nullptr;
    RingCount = 0;
    RingSampleSize = 0;
    GuardCount = 0;
    RingWindowCapacity = 0;

    HRESULT hr = S_OK;
    if (m_lCount >= MaximumSampleCount) {
        hr = E_OUTOFMEMORY;
    } else if (m_lPrefix != 0) {
        hr = E_INVALIDARG;
    } else if (m_lCount > 0) {
        SampleIndex = new (std::nothrow) CMediaSample*[static_cast<size_t>(m_lCount)]();
        FrameHolds = new (std::nothrow) LONG[static_cast<size_t>(m_lCount)]();
        WrapsAfter = new (std::nothrow) bool[static_cast<size_t>(m_lCount)]();
        WrapsTo = new (std::nothrow) LONG[static_cast<size_t>(m_lCount)]();
        if (SampleIndex == nullptr || FrameHolds == nullptr || WrapsAfter == nullptr || WrapsTo == nullptr) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr)) {
        // A count or size that was never set is the base's to refuse.
        hr = CMemAllocator::Alloc();
        if (hr == S_OK) {
            hr = IndexSamples();
        }
    }
    if (FAILED(hr)) {
        delete[] SampleIndex;
        SampleIndex = nullptr;
        delete[] FrameHolds;
        FrameHolds = nullptr;
        delete[] WrapsAfter;
        WrapsAfter = nullptr;
        delete[] WrapsTo;
        WrapsTo = nullptr;
        RingBase = nullptr;
        RingCount = 0;
        RingSampleSize = 0;
        GuardCount = 0;
        RingWindowCapacity = 0;
    }
    WindowStart = HoldLimit() > 0 ? RingBase + static_cast<ptrdiff_t>(FirstHoldableSample()) * RingSampleSize
                                  : HandOutBase();
    NextPosition = WindowStart;
    RingEndTarget = WindowStart;
    TailDueInReserve = false;
    Laps = 0;
    LastEarlyWrapLap = -1;
    ReserveWrapAt = -1;
    return hr;
}

HRESULT CSequentialAllocator::IndexSamples() {
    // Commit allocates only while no sample is out, so all are on the free list.
    if (m_lFree.GetCount() != m_lCount || m_lSize <= 0) {
        return E_UNEXPECTED;
    }
    BYTE* lowest = nullptr;
    for (CMediaSample* sample = m_lFree.Head(); sample != nullptr; sample = CSampleList::Next(sample)) {
        BYTE* data = DataOf(sample);
        if (lowest == nullptr || std::less<BYTE*>()(data, lowest)) {
            lowest = data;
        }
    }
    for (CMediaSample* sample = m_lFree.Head(); sample != nullptr; sample = CSampleList::Next(sample)) {
        // Offsets as integers: only a slot already known to be inside the table is indexed.
        auto offset = reinterpret_cast<uintptr_t>(DataOf(sample)) - reinterpret_cast<uintptr_t>(lowest);
        uintptr_t index = offset / static_cast<uintptr_t>(m_lSize);
        if (offset % static_cast<uintptr_t>(m_lSize) != 0 || index >= static_cast<uintptr_t>(m_lCount) ||
            SampleIndex[index] != nullptr || sample->GetSize() != m_lSize) {
            return E_UNEXPECTED;
        }
        SampleIndex[index] = sample;
    }
    // The guard holds a whole window; beyond it the reader needs the samples
    // of a full window and one more, so that its next sample is free.
    const LONG guard = static_cast<LONG>((static_cast<LONGLONG>(WindowCapacity) + m_lSize - 1) / m_lSize);
    if (guard > 0 && m_lCount - guard < guard + 2) {
        return E_INVALIDARG;
    }
    RingBase = lowest;
    RingCount = m_lCount;
    RingSampleSize = m_lSize;
    GuardCount = guard;
    RingWindowCapacity = WindowCapacity;
    return S_OK;
}

void CSequentialAllocator::AllowFrameHolds() {
    CAutoLock lock(this);
    FrameHoldsAllowed = true;
}

HRESULT CSequentialAllocator::SetWindowCapacity(LONG bytes) {
    if (bytes < 0) {
        return E_INVALIDARG;
    }
    CAutoLock lock(this);
    WindowCapacity = bytes;  // every Commit lays the ring out again
    return S_OK;
}

STDMETHODIMP CSequentialAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
    if (ppBuffer == nullptr) {
        return E_POINTER;
    }
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    for (;;) {
        {
            CAutoLock lock(this);
            if (!m_bCommitted) {
                return VFW_E_NOT_COMMITTED;
            }
            // After an early wrap the reserve waits until the tail of the
            // lap before has moved into it (or will never come).
            const bool keptForTail = TailDueInReserve && NextPosition < LapStart();
            sample = keptForTail ? nullptr : m_lFree.Head();
            for (; sample != nullptr; sample = CSampleList::Next(sample)) {
                if (DataOf(sample) == NextPosition) {
                    break;
                }
            }
            if (sample != nullptr) {
                m_lFree.Remove(sample);
                const LONG index = static_cast<LONG>((NextPosition - RingBase) / RingSampleSize);
                WrapsAfter[index] = false;
                if (index == ReserveWrapAt) {
                    ReserveWrapAt = -1;  // free again: no frame kept there
                }
                NextPosition += RingSampleSize;
                if (NextPosition == RingEnd()) {
                    ++Laps;
                    NextPosition = LapStart();
                    RingEndTarget = NextPosition;
                    TailDueInReserve = RingEndTarget != HandOutBase();
                }
                break;
            }
            if (!keptForTail && NextPosition != HandOutBase() && HeldOnlyByFrames(NextPosition)) {
                // Downstream may hold it for ever: the lap ends here, and the
                // window wraps after the sample before it as at the ring end,
                // past the held sample where the samples after it are free,
                // else to the reserve.
                const LONG held = static_cast<LONG>((NextPosition - RingBase) / RingSampleSize);
                const LONG target = SkipTarget(held);
                // Frames on their way downstream (in the filter's batches,
                // in a queue) may come back in a moment and let the reader go
                // on elsewhere than the reserve, whose frames are copied: a
                // reader that may not wait decides once it may (the filter
                // first waits for them while its queues are busy). Once that
                // took the reserve all the same, later laps take it there at once.
                if (target == GuardCount && held != ReserveWrapAt) {
                    if (dwFlags & AM_GBF_NOWAIT) {
                        return VFW_E_TIMEOUT;
                    }
                    ReserveWrapAt = held;
                } else if (target != GuardCount && held == ReserveWrapAt) {
                    ReserveWrapAt = -1;
                }
                ++Laps;
                LastEarlyWrapLap = Laps;
                WrapsAfter[held - 1] = true;
                WrapsTo[held - 1] = target;
                NextPosition = RingBase + static_cast<ptrdiff_t>(target) * RingSampleSize;
                continue;
            }
            if (dwFlags & AM_GBF_NOWAIT) {
                return VFW_E_TIMEOUT;
            }
            // Samples are free, just not the next one: let other waiters look again.
            if (m_lFree.GetCount() > GuardCount) {
                NotifySample();
            }
            ++m_lWaiting;
        }
        WaitForSingleObject(m_hSem, INFINITE);
    }
    SetSampleReferenceCount(sample, 1);
    AddRef();  // the sample's hold on the allocator, dropped by the base's ReleaseBuffer
    *ppBuffer = sample;
    return S_OK;
}

BYTE* CSequentialAllocator::GetWindowStart() {
    CAutoLock lock(this);
    return WindowStart;
}

LONG CSequentialAllocator::GetPendingBytes() {
    CAutoLock lock(this);
    return PendingBytes;
}

CMediaSample* CSequentialAllocator::SampleAt(const BYTE* address) {
    CAutoLock lock(this);
    if (SampleIndex == nullptr || RingBase == nullptr) {
        return nullptr;
    }
    auto position = reinterpret_cast<uintptr_t>(address);
    auto base = reinterpret_cast<uintptr_t>(RingBase);
    if (position < base) {
        return nullptr;
    }
    uintptr_t index = (position - base) / static_cast<uintptr_t>(RingSampleSize);
    if (index >= static_cast<uintptr_t>(RingCount)) {
        return nullptr;
    }
    return SampleIndex[index];
}

LONG CSequentialAllocator::GetFrameHoldLimit() {
    CAutoLock lock(this);
    return HoldLimit();
}

bool CSequentialAllocator::HeldOnlyByFrames(const BYTE* position) const {
    const LONG index = static_cast<LONG>((position - RingBase) / RingSampleSize);
    if (FrameHolds == nullptr || FrameHolds[index] == 0) {
        return false;
    }
    // In the window (a full ring) the sample is the window's to give back first.
    auto address = reinterpret_cast<uintptr_t>(position);
    auto windowStart = reinterpret_cast<uintptr_t>(WindowStart);
    return PendingBytes == 0 || address + static_cast<uintptr_t>(RingSampleSize) <= windowStart ||
           address >= windowStart + static_cast<uintptr_t>(PendingBytes);
}

bool CSequentialAllocator::EndsLap(const BYTE* windowEnd) const {
    if (windowEnd == RingEnd()) {
        return true;
    }
    const ptrdiff_t offset = windowEnd - RingBase;
    if (WrapsAfter == nullptr || offset <= 0 || offset % RingSampleSize != 0 || windowEnd > RingEnd()) {
        return false;
    }
    return WrapsAfter[offset / RingSampleSize - 1];
}

bool CSequentialAllocator::WrapsEarly() {
    CAutoLock lock(this);
    return LastEarlyWrapLap >= 0 && Laps - LastEarlyWrapLap <= kEarlyWrapLaps;
}

LONG CSequentialAllocator::GetFrameHeldSamples() {
    CAutoLock lock(this);
    return FrameHeldSamples;
}

BYTE* CSequentialAllocator::LapStart() const {
    // The window at the ring end (a full one, across one more sample) must
    // lie beyond the reserve samples its tail moves into.
    const bool pastReserve = HoldLimit() > 0 && RingCount - GuardCount - 1 >= FirstHoldableSample();
    return pastReserve ? RingBase + static_cast<ptrdiff_t>(FirstHoldableSample()) * RingSampleSize : HandOutBase();
}

BYTE* CSequentialAllocator::WrapTarget(const BYTE* windowEnd) const {
    if (windowEnd == RingEnd()) {
        return RingEndTarget;
    }
    const ptrdiff_t offset = windowEnd - RingBase;
    if (WrapsTo == nullptr || offset <= 0 || offset % RingSampleSize != 0 || windowEnd > RingEnd() ||
        !WrapsAfter[offset / RingSampleSize - 1]) {
        return HandOutBase();
    }
    return RingBase + static_cast<ptrdiff_t>(WrapsTo[offset / RingSampleSize - 1]) * RingSampleSize;
}

bool CSequentialAllocator::AllFree(LONG first, LONG end) const {
    for (LONG index = first; index < end; ++index) {
        bool free = false;
        for (CMediaSample* sample = m_lFree.Head(); sample != nullptr && !free; sample = CSampleList::Next(sample)) {
            free = sample == SampleIndex[index];
        }
        if (!free) {
            return false;
        }
    }
    return true;
}

LONG CSequentialAllocator::SkipTarget(LONG held) const {
    const LONG handOut = GuardCount;
    if (HoldLimit() == 0) {
        return handOut;
    }
    // The tail (at most a guard's samples) right after the held samples (a
    // frame may span several), then the reader's next.
    const LONG lap = GuardCount + 2;
    LONG after = held + 1;
    while (after < RingCount && FrameHolds[after] > 0) {
        ++after;
    }
    const LONG past = after + GuardCount;
    // The reader's next two samples must be free; a sample held further on
    // makes it wrap again, its tail (the window, never beyond the guard's
    // length) moving on again.
    if (past + 2 <= RingCount && AllFree(after, past + 2)) {
        return past;
    }
    // Too near the ring end: where a lap after the ring end starts, the tail
    // moved into the reserve's last samples, while no tail of the ring end
    // is due there and the lap up to the held sample is long enough.
    const LONG lapStart = static_cast<LONG>((LapStart() - RingBase) / RingSampleSize);
    if (lapStart != handOut && !TailDueInReserve && lapStart + lap <= held &&
        AllFree(lapStart - GuardCount, lapStart + lap)) {
        return lapStart;
    }
    return handOut;
}

bool CSequentialAllocator::WrapAwaitsFrames(LONGLONG* releases) {
    CAutoLock lock(this);
    if (releases != nullptr) {
        *releases = FrameReleases;
    }
    // As GetBuffer finds it: a lap's tail still due in the reserve is no wrap.
    if (RingBase == nullptr || NextPosition == HandOutBase() || NextPosition == RingEnd() ||
        (TailDueInReserve && NextPosition < LapStart()) || !HeldOnlyByFrames(NextPosition)) {
        return false;
    }
    const LONG held = static_cast<LONG>((NextPosition - RingBase) / RingSampleSize);
    return held != ReserveWrapAt && SkipTarget(held) == GuardCount;
}

bool CSequentialAllocator::TakeFree(CMediaSample* sample) {
    for (CMediaSample* free = m_lFree.Head(); free != nullptr; free = CSampleList::Next(free)) {
        if (free == sample) {
            m_lFree.Remove(sample);
            SetSampleReferenceCount(sample, 1);
            AddRef();  // the sample's hold on the allocator, as GetBuffer's
            return true;
        }
    }
    return false;
}

STDMETHODIMP CSequentialAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    {
        CAutoLock lock(this);
        // The ring's last sample back unconsumed (a flush, a read of nothing):
        // its lap leaves no tail for the reserve.
        if (TailDueInReserve && SampleIndex != nullptr && RingCount > 0 &&
            pBuffer == static_cast<IMediaSample*>(SampleIndex[RingCount - 1])) {
            TailDueInReserve = false;
        }
    }
    return CMemAllocator::ReleaseBuffer(pBuffer);
}

HRESULT CSequentialAllocator::HoldFrame(const BYTE* data, LONG size, LONG* firstSample, LONG* sampleCount,
                                        bool* atLimit, LONGLONG* releases) {
    if (firstSample == nullptr || sampleCount == nullptr) {
        return E_POINTER;
    }
    *firstSample = 0;
    *sampleCount = 0;
    if (atLimit != nullptr) {
        *atLimit = false;
    }
    if (size < 1) {
        return E_INVALIDARG;
    }
    CMediaSample* held[kMaximumFrameSpan] = {};
    LONG newlyTaken = 0;
    LONG first = 0;
    LONG end = 0;
    {
        CAutoLock lock(this);
        // Without a guard a wrapped tail moves into front samples the reader
        // must be able to take back at once.
        if (FrameHolds == nullptr || HoldLimit() == 0 || PendingBytes == 0 || data == nullptr) {
            return S_FALSE;
        }
        // As integers: a pointer outside the ring is only compared, never formed.
        auto position = reinterpret_cast<uintptr_t>(data);
        auto windowStart = reinterpret_cast<uintptr_t>(WindowStart);
        auto handOut = reinterpret_cast<uintptr_t>(HandOutBase());
        if (position < windowStart || position < handOut ||
            position - windowStart > static_cast<uintptr_t>(PendingBytes) ||
            static_cast<uintptr_t>(PendingBytes) - (position - windowStart) < static_cast<uintptr_t>(size)) {
            return S_FALSE;
        }
        const uintptr_t offset = position - reinterpret_cast<uintptr_t>(RingBase);
        first = static_cast<LONG>(offset / static_cast<uintptr_t>(RingSampleSize));
        end = static_cast<LONG>((offset + static_cast<uintptr_t>(size) - 1) / static_cast<uintptr_t>(RingSampleSize)) + 1;
        if (end - first > kMaximumFrameSpan) {
            return S_FALSE;
        }
        if (first < FirstHoldableSample()) {
            return S_FALSE;
        }
        LONG newlyHeld = 0;
        for (LONG index = first; index < end; ++index) {
            newlyHeld += FrameHolds[index] == 0 ? 1 : 0;
        }
        if (FrameHeldSamples + newlyHeld > HoldLimit()) {
            if (atLimit != nullptr) {
                *atLimit = true;
            }
            if (releases != nullptr) {
                *releases = FrameReleases;
            }
            return S_FALSE;
        }
        for (LONG index = first; index < end; ++index) {
            if (FrameHolds[index]++ == 0) {
                ++FrameHeldSamples;
                held[newlyTaken++] = SampleIndex[index];
            }
        }
    }
    // One reference for all the frames in a sample, taken by the first: most
    // samples hold several frames (audio between pictures), and a queue
    // thread gives them back. The window holds every one of these samples,
    // so none is on the free list.
    for (LONG index = 0; index < newlyTaken; ++index) {
        held[index]->AddRef();
    }
    *firstSample = first;
    *sampleCount = end - first;
    return S_OK;
}

void CSequentialAllocator::ReleaseFrame(LONG firstSample, LONG sampleCount) {
    CMediaSample* held[kMaximumFrameSpan] = {};
    LONG count = 0;
    bool wake = false;
    {
        CAutoLock lock(this);
        if (FrameHolds == nullptr || firstSample < GuardCount || sampleCount < 1 || sampleCount > kMaximumFrameSpan ||
            firstSample > RingCount - sampleCount) {
            return;
        }
        for (LONG index = firstSample; index < firstSample + sampleCount; ++index) {
            if (FrameHolds[index] <= 0) {
                continue;  // not held: nothing of ours to give back
            }
            if (--FrameHolds[index] == 0) {
                --FrameHeldSamples;
                ++FrameReleases;
                wake = FrameReleaseWaiters > 0;
                held[count++] = SampleIndex[index];
            }
        }
    }
    // Only for a waiter: the event is a kernel object, and frames come back
    // thousands of times a second while nobody waits.
    if (wake) {
        FrameReleased.Set();
    }
    // Outside the lock: the last release hands the sample back and may wake the reader.
    if (count > 0) {
        ReferenceHold hold(static_cast<IMemAllocator*>(this));
        for (LONG index = 0; index < count; ++index) {
            held[index]->Release();
        }
    }
}

LONGLONG CSequentialAllocator::GetFrameReleases() {
    CAutoLock lock(this);
    return FrameReleases;
}

HRESULT CSequentialAllocator::WaitForFrameRelease(LONGLONG since, DWORD milliseconds) {
    {
        CAutoLock lock(this);
        if (FrameReleases != since) {
            return S_OK;
        }
        if (FruitlessWaitAt == since || milliseconds == 0) {
            return S_FALSE;
        }
    }
    // Frames are mostly on their way back from a queue thread just woken,
    // in less time than a sleep and a wake cost the two threads.
    for (LONG spin = 0; spin < kFrameReleaseSpins; ++spin) {
        if (FrameReleases.load(std::memory_order_acquire) != since) {
            return S_OK;
        }
        YieldProcessor();
    }
    {
        CAutoLock lock(this);
        if (FrameReleases != since) {
            return S_OK;
        }
        ++FrameReleaseWaiters;  // from now on a release signals the event
    }
    // The event may be left over from a release before `since`: the count decides.
    const DWORD started = GetTickCount();
    for (;;) {
        const DWORD waited = GetTickCount() - started;
        const bool signalled = waited < milliseconds && FrameReleased.Wait(milliseconds - waited) == TRUE;
        CAutoLock lock(this);
        if (FrameReleases != since) {
            --FrameReleaseWaiters;
            return S_OK;
        }
        if (!signalled) {
            --FrameReleaseWaiters;
            FruitlessWaitAt = since;
            return S_FALSE;
        }
    }
}

HRESULT CSequentialAllocator::AddToWindow(IMediaSample* sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    LONG length = sample->GetActualDataLength();
    if (length == 0) {
        return S_FALSE;
    }
    BYTE* data = DataOf(sample);
    bool wrapFirst = false;
    {
        CAutoLock lock(this);
        // The reader wrapped early after the window's last sample once the
        // window had been consumed up to it: the window wraps now.
        BYTE* windowEnd = WindowStart + PendingBytes;
        wrapFirst = PendingBytes > 0 && data == WrapTarget(windowEnd) && data != windowEnd && EndsLap(windowEnd);
    }
    if (wrapFirst) {
        HRESULT hr = Compact();
        if (FAILED(hr)) {
            return hr;
        }
    }
    CAutoLock lock(this);
    CMediaSample* slot = SampleAt(data);
    if (slot == nullptr || static_cast<IMediaSample*>(slot) != sample || data != DataOf(slot) || length < 0 ||
        length > RingSampleSize || std::less<const BYTE*>()(data, HandOutBase())) {
        return E_INVALIDARG;
    }
    if (PendingBytes == 0) {
        WindowStart = data;
    } else if (data != WindowStart + PendingBytes) {
        return E_UNEXPECTED;
    }
    sample->AddRef();
    PendingBytes += length;
    return S_OK;
}

void CSequentialAllocator::ReleaseSamples(LONG first, LONG end) {
    for (LONG index = first; index < end; ++index) {
        if (index >= GuardCount && index < RingCount && SampleIndex[index] != nullptr) {
            SampleIndex[index]->Release();
        }
    }
}

HRESULT CSequentialAllocator::Consume(LONG byteCount) {
    ReferenceHold hold(static_cast<IMemAllocator*>(this));
    LONG first = 0;
    LONG end = 0;
    bool discarded = false;
    bool endsLap = false;
    {
        CAutoLock lock(this);
        if (byteCount < 0 || byteCount > PendingBytes) {
            return E_INVALIDARG;
        }
        if (PendingBytes == 0) {
            return S_OK;  // nothing is held, not even a ring (before the first Commit)
        }
        LONG count = byteCount;
        if (PendingBytes - count > WindowLimit()) {
            count = PendingBytes;
            discarded = true;
        }
        ptrdiff_t offset = WindowStart - RingBase;
        ptrdiff_t consumedEnd = offset + count;
        first = static_cast<LONG>(offset / RingSampleSize);
        end = static_cast<LONG>(consumedEnd / RingSampleSize);
        PendingBytes -= count;
        WindowStart += count;
        if (PendingBytes == 0 && consumedEnd % RingSampleSize != 0) {
            // After a short read the partly filled sample goes too, and the
            // window moves to the next boundary.
            ++end;
            WindowStart = RingBase + static_cast<ptrdiff_t>(end) * RingSampleSize;
        }
        endsLap = EndsLap(WindowStart + PendingBytes);
    }
    ReleaseSamples(first, end);
    HRESULT hr = endsLap ? Compact() : S_OK;
    if (FAILED(hr)) {
        return hr;
    }
    return discarded ? S_FALSE : S_OK;
}

HRESULT CSequentialAllocator::Compact() {
    LONG need = 0;
    LONG firstOld = 0;
    LONG lastOld = 0;
    LONG pending = 0;
    BYTE* tail = nullptr;
    BYTE* target = nullptr;
    LONG firstNew = 0;
    LONG takenUntil = 0;
    bool refused = false;
    bool ringEnd = false;
    {
        CAutoLock lock(this);
        ringEnd = WindowStart + PendingBytes == RingEnd();
        target = WrapTarget(WindowStart + PendingBytes);
        if (PendingBytes == 0) {
            WindowStart = target;
            if (ringEnd) {
                TailDueInReserve = false;
            }
            if (GuardCount == 0) {
                NextPosition = RingBase;
            }
            return S_OK;
        }
        ptrdiff_t offset = WindowStart - RingBase;
        firstOld = static_cast<LONG>(offset / RingSampleSize);
        lastOld = static_cast<LONG>((offset + PendingBytes - 1) / RingSampleSize);
        pending = PendingBytes;
        tail = WindowStart;
        if (GuardCount > 0 && pending > static_cast<LONGLONG>(GuardCount) * RingSampleSize) {
            return E_UNEXPECTED;  // Consume keeps the window within the guard
        }
        if (target != HandOutBase()) {
            // Into the reserve's last samples (or, after an early wrap, the
            // samples after the held one), taken from the reader as its own
            // reads would be: the window then gives them back as it consumes
            // them. Nobody else can have them: frames never lie in the
            // reserve, and the reader has been kept out of it since this
            // tail's lap ended; the samples after a held one were free when
            // the reader went past them, and it can come back to them only
            // through the window's.
            const LONG lastNew = static_cast<LONG>((target - RingBase) / RingSampleSize);
            firstNew = static_cast<LONG>((target - pending - RingBase) / RingSampleSize);
            for (takenUntil = firstNew; takenUntil < lastNew && TakeFree(SampleIndex[takenUntil]); ++takenUntil) {
            }
            refused = takenUntil < lastNew;
        }
        if (GuardCount == 0) {
            // The tail ends at the ring end, so the last sample out was the ring's
            // last and the next ones are the front samples this move takes.
            if (NextPosition != RingBase) {
                return E_UNEXPECTED;
            }
            need = (PendingBytes + RingSampleSize - 1) / RingSampleSize;
        }
    }
    if (refused) {
        ReleaseSamples(firstNew, takenUntil);
        return E_UNEXPECTED;
    }
    if (GuardCount > 0) {
        // The reader fills other samples meanwhile, and nobody else touches
        // the guard or the reserve samples just taken, so the copy needs no
        // lock; the tail lies in later samples, so the two do not overlap.
        BYTE* destination = target - pending;
        std::memcpy(destination, tail, static_cast<size_t>(pending));
        {
            CAutoLock lock(this);
            WindowStart = destination;
            if (ringEnd) {
                TailDueInReserve = false;
            }
        }
        ReleaseSamples(firstOld, lastOld + 1);
        return S_OK;
    }
    for (LONG taken = 0; taken < need; ++taken) {
        IMediaSample* front = nullptr;
        HRESULT hr = GetBuffer(&front, nullptr, nullptr, 0);
        if (SUCCEEDED(hr) && front != SampleIndex[taken]) {
            front->Release();
            hr = E_UNEXPECTED;
        }
        if (FAILED(hr)) {
            // The front samples taken so far hold nothing of the window: back
            // they go, so that a later commit finds every sample free.
            {
                CAutoLock lock(this);
                NextPosition = RingBase;
            }
            ReleaseSamples(0, taken);
            return hr;
        }
    }
    // The front samples are disjoint from the tail's (the window is at most
    // half the ring in whole samples), so the ranges do not overlap.
    BYTE* destination = RingBase + static_cast<ptrdiff_t>(need) * RingSampleSize - pending;
    std::memmove(destination, tail, static_cast<size_t>(pending));
    {
        CAutoLock lock(this);
        WindowStart = destination;
    }
    ReleaseSamples(firstOld, lastOld + 1);
    return S_OK;
}
