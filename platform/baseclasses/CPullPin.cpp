#include "CPullPin.h"

#include "CAutoLock.h"
#include "ReferenceTime.h"

namespace {
constexpr LONG defaultBufferCount = 3;
constexpr LONG defaultBufferSize = 64 * 1024;

LONGLONG AlignDown(LONGLONG value, LONGLONG alignment) { return value / alignment * alignment; }
LONGLONG AlignUp(LONGLONG value, LONGLONG alignment) { return AlignDown(value + alignment - 1, alignment); }
}  // namespace

CPullPin::CPullPin() = default;

CPullPin::~CPullPin() { Disconnect(); }

HRESULT CPullPin::Connect(IUnknown* source, IMemAllocator* allocator, BOOL synchronous) {
    if (source == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(&m_AccessLock);
    if (m_pReader != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    HRESULT hr = source->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader));
    if (FAILED(hr)) {
        m_pReader = nullptr;
        return hr;
    }
    hr = DecideAllocator(allocator, nullptr);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    LONGLONG total = 0;
    LONGLONG available = 0;
    hr = m_pReader->Length(&total, &available);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    m_tDuration = available * UNITS;
    m_tStart = 0;
    m_tStop = m_tDuration;
    m_bSync = synchronous;
    return S_OK;
}

HRESULT CPullPin::Disconnect() {
    CAutoLock lock(&m_AccessLock);
    StopThread();
    // Other readers belong to whoever gave them: not kept past the connection.
    m_pStartReader = nullptr;
    m_pContinueReader = nullptr;
    m_pPassReader.store(nullptr, std::memory_order_release);
    if (m_pReader != nullptr) {
        m_pReader->Release();
        m_pReader = nullptr;
    }
    if (m_pAlloc != nullptr) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return S_OK;
}

HRESULT CPullPin::DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    ALLOCATOR_PROPERTIES request = {defaultBufferCount, defaultBufferSize, 0, 0};
    if (properties == nullptr) {
        properties = &request;
    }
    if (m_pAlloc != nullptr) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    HRESULT hr = m_pReader->RequestAllocator(allocator, properties, &m_pAlloc);
    if (FAILED(hr)) {
        m_pAlloc = nullptr;
    }
    return hr;
}

HRESULT CPullPin::Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop) { return Seek(tStart, tStop, nullptr); }

HRESULT CPullPin::Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop, IAsyncReader* reader) {
    CAutoLock lock(&m_AccessLock);
    ThreadMessage previous = m_State;
    if (previous == TM_Start) {
        m_bInterrupting = true;  // the downstream flush can fail the worker's Receive
        BeginFlush();
        PauseThread();
        EndFlush();
    }
    m_tStart = tStart;
    m_tStop = tStop;
    m_pStartReader = reader;
    if (previous == TM_Start) {
        return StartThread();
    }
    return S_OK;
}

HRESULT CPullPin::Duration(REFERENCE_TIME* ptDuration) {
    if (ptDuration == nullptr) {
        return E_POINTER;
    }
    *ptDuration = m_tDuration;
    return S_OK;
}

HRESULT CPullPin::Active() { return StartThread(); }

HRESULT CPullPin::Inactive() {
    StopThread();
    return S_OK;
}

HRESULT CPullPin::StartThread() {
    CAutoLock lock(&m_AccessLock);
    if (m_pAlloc == nullptr || m_pReader == nullptr) {
        return E_UNEXPECTED;
    }
    if (!ThreadExists()) {
        HRESULT hr = m_pAlloc->Commit();
        if (FAILED(hr)) {
            return hr;
        }
        if (!Create()) {
            return E_FAIL;
        }
    }
    m_State = TM_Start;
    return static_cast<HRESULT>(CallWorker(m_State));
}

HRESULT CPullPin::PauseThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return E_UNEXPECTED;
    }
    // The reader's flush releases a worker waiting for a read.
    m_bInterrupting = true;
    IAsyncReader* reading = PassReader();
    reading->BeginFlush();
    m_State = TM_Pause;
    HRESULT hr = static_cast<HRESULT>(CallWorker(TM_Pause));
    reading->EndFlush();
    m_bInterrupting = false;
    return hr;
}

HRESULT CPullPin::StopThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return S_FALSE;
    }
    m_State = TM_Exit;
    m_bInterrupting = true;
    // Decommit first: a worker waiting for a free sample gets VFW_E_NOT_COMMITTED.
    if (m_pAlloc != nullptr) {
        m_pAlloc->Decommit();
    }
    IAsyncReader* reading = PassReader();
    reading->BeginFlush();
    CallWorker(TM_Exit);
    reading->EndFlush();
    Close();
    m_bInterrupting = false;
    return S_OK;
}

DWORD CPullPin::ThreadProc() {
    for (;;) {
        DWORD request = GetRequest();
        switch (request) {
            case TM_Exit:
                Reply(S_OK);
                return 0;
            case TM_Pause:
                Reply(S_OK);
                break;
            case TM_Start:
                Reply(S_OK);
                Process();
                break;
            default:
                Reply(static_cast<DWORD>(E_UNEXPECTED));
                break;
        }
    }
}

bool CPullPin::Interrupted() { return m_bInterrupting || CheckRequest(nullptr); }

bool CPullPin::NextRange(REFERENCE_TIME current, REFERENCE_TIME stop, LONG bufferSize, REFERENCE_TIME* sampleStop) const {
    if (current >= stop) {
        return false;
    }
    REFERENCE_TIME end = current + static_cast<REFERENCE_TIME>(bufferSize) * UNITS;
    *sampleStop = end < stop ? end : stop;
    return true;
}

LONGLONG CPullPin::SkipAhead(LONGLONG bytes) {
    if (m_PassAlignment <= 0 || bytes <= 0) {
        return 0;
    }
    LONGLONG skip = AlignDown(bytes, m_PassAlignment);
    // In bytes: a skip may be far larger than a position in UNITS can hold.
    if (skip < (m_RequestedEnd - m_ReceivedEnd) / UNITS) {
        return 0;
    }
    m_SkipBytes = skip;
    return m_SkipBytes;
}

HRESULT CPullPin::ContinueAt(REFERENCE_TIME tStart, REFERENCE_TIME tStop, IAsyncReader* reader) {
    if (m_PassAlignment <= 0) {
        return E_UNEXPECTED;
    }
    m_ContinueStart = tStart;
    m_ContinueStop = tStop;
    m_pContinueReader = reader;
    m_bContinue = true;
    return S_OK;
}

IAsyncReader* CPullPin::PassReader() const {
    IAsyncReader* reading = m_pPassReader.load(std::memory_order_acquire);
    return reading != nullptr ? reading : m_pReader;
}

void CPullPin::Process() {
    REFERENCE_TIME start = m_tStart;
    REFERENCE_TIME stop = m_tStop;
    m_pPassReader.store(m_pStartReader, std::memory_order_release);
    for (;;) {
        m_bContinue = false;
        ProcessPass(start, stop);
        // Only a pass that reached its end asks for another; a request to
        // pause, move or stop meanwhile wins.
        if (!m_bContinue || CheckRequest(nullptr)) {
            m_bContinue = false;
            return;
        }
        start = m_ContinueStart;
        stop = m_ContinueStop;
        m_pPassReader.store(m_pContinueReader, std::memory_order_release);
    }
}

void CPullPin::ProcessPass(REFERENCE_TIME start, REFERENCE_TIME passStop) {
    ALLOCATOR_PROPERTIES properties = {};
    m_pAlloc->GetProperties(&properties);
    LONGLONG alignment = properties.cbAlign > 0 ? properties.cbAlign : 1;
    m_PassAlignment = alignment;
    m_SkipBytes = 0;
    struct PassEnd {
        LONGLONG& Alignment;
        ~PassEnd() { Alignment = 0; }
    } passEnd{m_PassAlignment};
    // Reads run to the stop aligned up, but never past the end of the source.
    REFERENCE_TIME length = m_tDuration;
    if (m_pPassReader.load(std::memory_order_acquire) != nullptr) {
        LONGLONG total = 0;
        LONGLONG available = 0;
        length = SUCCEEDED(PassReader()->Length(&total, &available)) ? available * UNITS : 0;
    }
    REFERENCE_TIME stop = passStop < length ? passStop : length;
    stop = AlignUp(stop / UNITS + (stop % UNITS != 0 ? 1 : 0), alignment) * UNITS;
    if (stop > length) {
        stop = length;
    }
    REFERENCE_TIME current = AlignDown(start / UNITS, alignment) * UNITS;
    m_ReceivedEnd = current;
    m_RequestedEnd = current;
    if (m_bSync) {
        ProcessSync(current, stop, properties.cbBuffer);
    } else {
        // Never more outstanding than the buffers agreed with the reader.
        const LONG depth = properties.cBuffers < kReadAheadDepth ? properties.cBuffers : kReadAheadDepth;
        ProcessAhead(current, stop, properties.cbBuffer, depth > 0 ? depth : 1);
    }
}

HRESULT CPullPin::GetBufferOrWait(IMediaSample** sample) {
    HRESULT hr = m_pAlloc->GetBuffer(sample, nullptr, nullptr, AM_GBF_NOWAIT);
    if (hr != VFW_E_TIMEOUT) {
        return hr;
    }
    // What the receiver holds may be what holds the buffers.
    OnReadWait();
    return m_pAlloc->GetBuffer(sample, nullptr, nullptr, 0);
}

void CPullPin::ProcessSync(REFERENCE_TIME current, REFERENCE_TIME stop, LONG bufferSize) {
    REFERENCE_TIME sampleStop = 0;
    while (NextRange(current, stop, bufferSize, &sampleStop)) {
        if (CheckRequest(nullptr)) {
            return;  // paused, moved or stopped: ThreadProc takes the request
        }
        IMediaSample* sample = nullptr;
        HRESULT hr = GetBufferOrWait(&sample);
        if (FAILED(hr)) {
            // A stop decommits the allocator before asking the worker to exit.
            if (!Interrupted()) {
                OnError(hr);
            }
            return;
        }
        REFERENCE_TIME sampleStart = current;
        sample->SetTime(&sampleStart, &sampleStop);
        hr = PassReader()->SyncReadAligned(sample);
        if (FAILED(hr)) {
            sample->Release();
            if (!Interrupted()) {  // a flush of the reader fails reads on purpose
                OnError(hr);
            }
            return;
        }
        current = sampleStop;
        m_ReceivedEnd = current;
        m_RequestedEnd = current;
        hr = Receive(sample);
        sample->Release();
        // What Receive asked to pass over; past the stop, reading ends.
        if (m_SkipBytes > (stop - current) / UNITS) {
            current = stop;
        } else {
            current += m_SkipBytes * UNITS;
        }
        m_SkipBytes = 0;
        if (hr != S_OK) {
            if (FAILED(hr) && !Interrupted()) {
                OnError(hr);
            }
            return;
        }
    }
    EndOfStream();
}

bool CPullPin::CompleteOne(InFlight* slots, LONGLONG first, LONGLONG next, DWORD timeout, HRESULT* failure) {
    IMediaSample* done = nullptr;
    DWORD_PTR cookie = 0;
    HRESULT hr = PassReader()->WaitForNext(timeout, &done, &cookie);
    if (done == nullptr) {
        *failure = FAILED(hr) ? hr : E_UNEXPECTED;
        return false;
    }
    for (LONGLONG index = first; index < next; ++index) {
        InFlight& slot = slots[index % kReadAheadDepth];
        if (!slot.Done && slot.Sample == done && slot.Cookie == cookie) {
            slot.Done = true;
            slot.Result = hr;
            return true;
        }
    }
    // Not one outstanding: a request given up in an earlier flush, whose
    // reference was released then; nothing of ours to release now.
    return true;
}

void CPullPin::DropInFlight(InFlight* slots, LONGLONG first, LONGLONG next) {
    for (;;) {
        bool waiting = false;
        for (LONGLONG index = first; index < next; ++index) {
            InFlight& slot = slots[index % kReadAheadDepth];
            if (slot.Sample != nullptr && slot.Done) {
                slot.Sample->Release();
                slot.Sample = nullptr;
            }
            waiting = waiting || slot.Sample != nullptr;
        }
        HRESULT failure = S_OK;
        if (!waiting) {
            return;
        }
        if (!CompleteOne(slots, first, next, INFINITE, &failure)) {
            // A null sample: the reader has no more to hand back. Some
            // readers give up the requests a flush interrupts without
            // handing them back (Wine's File Source (Async) does); their
            // samples are still ours to release.
            for (LONGLONG index = first; index < next; ++index) {
                InFlight& slot = slots[index % kReadAheadDepth];
                if (slot.Sample != nullptr) {
                    slot.Sample->Release();
                    slot.Sample = nullptr;
                }
            }
            return;
        }
    }
}

void CPullPin::ProcessAhead(REFERENCE_TIME current, REFERENCE_TIME stop, LONG bufferSize, LONG depth) {
    InFlight slots[kReadAheadDepth];
    LONGLONG first = 0;  // the oldest request outstanding: the next for Receive
    LONGLONG next = 0;   // the next request to make
    HRESULT failure = S_OK;
    bool report = false;  // whether the failure goes to OnError
    bool finished = false;
    while (!CheckRequest(nullptr)) {  // else paused, moved or stopped: ThreadProc takes the request
        REFERENCE_TIME sampleStop = 0;
        while (next - first < depth && NextRange(current, stop, bufferSize, &sampleStop)) {
            // Only with nothing outstanding may the worker wait for a free
            // sample: otherwise the one it waits for may be one it holds.
            IMediaSample* sample = nullptr;
            HRESULT hr = next != first ? m_pAlloc->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)
                                       : GetBufferOrWait(&sample);
            if (hr == VFW_E_TIMEOUT && next != first) {
                break;
            }
            if (SUCCEEDED(hr)) {
                REFERENCE_TIME sampleStart = current;
                sample->SetTime(&sampleStart, &sampleStop);
                InFlight& slot = slots[next % kReadAheadDepth];
                slot = InFlight{sample, sampleStop, m_NextCookie++, S_OK, false};
                hr = PassReader()->Request(sample, slot.Cookie);
                if (FAILED(hr)) {
                    slot.Sample = nullptr;
                    sample->Release();
                }
            }
            if (FAILED(hr)) {
                // A stop decommits the allocator; a flush fails requests on purpose.
                failure = hr;
                report = !Interrupted();
                break;
            }
            ++next;
            current = sampleStop;
            m_RequestedEnd = current;
        }
        if (FAILED(failure)) {
            break;
        }
        if (first == next) {
            finished = true;  // nothing left to read
            break;
        }
        InFlight& oldest = slots[first % kReadAheadDepth];
        // What has completed is taken without waiting; only when the oldest
        // is still being read does the receiver hear that the worker waits.
        while (!oldest.Done && CompleteOne(slots, first, next, 0, &failure)) {
        }
        if (!oldest.Done && failure == VFW_E_TIMEOUT) {
            failure = S_OK;
            OnReadWait();
            while (!oldest.Done && CompleteOne(slots, first, next, INFINITE, &failure)) {
            }
        }
        if (!oldest.Done) {
            report = !Interrupted();
            break;
        }
        IMediaSample* sample = oldest.Sample;
        oldest.Sample = nullptr;
        ++first;
        if (FAILED(oldest.Result)) {
            sample->Release();
            failure = oldest.Result;
            report = !Interrupted();
            break;
        }
        m_ReceivedEnd = oldest.Stop;
        HRESULT hr = Receive(sample);
        sample->Release();
        if (m_SkipBytes > 0) {
            // Past everything requested: what is in flight lies inside the skip.
            DropInFlight(slots, first, next);
            first = next;
            current = m_SkipBytes > (stop - m_ReceivedEnd) / UNITS ? stop : m_ReceivedEnd + m_SkipBytes * UNITS;
            m_RequestedEnd = current;
            m_SkipBytes = 0;
        }
        if (hr != S_OK) {
            failure = hr;
            report = FAILED(hr) && !Interrupted();
            break;
        }
    }
    DropInFlight(slots, first, next);
    if (finished) {
        EndOfStream();
    } else if (report) {
        OnError(failure);
    }
}
