/*
 * Ends a graph by taking whatever arrives on one input pin and keeping evidence of it: events,
 * counts, digests or a written file, depending on the mode. Samples are pushed by the upstream pin
 * or, where that pin offers IAsyncReader, fetched by m_PullPin; both ways meet in
 * CSinkInputPin::Receive, which passes each sample to Consume, Hold and, in Record mode, Record.
 * m_RecordLock guards the record and the counters, m_HeldLock the samples kept referenced, and
 * m_EndLock the end of stream waiting for Run. m_StartLock keeps the pulling thread from
 * delivering before Pause has finished.
 */
#include "CSinkFilter.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "CAutoLock.h"
#include "TextEncoding.h"

namespace {

// The path is UTF-8, as the host's users give it; Windows opens such names
// only through its wide calls.
std::FILE* OpenForWriting(const char* path) {
#ifdef _WIN32
    // The named variable keeps the text alive during the call. The cast works because wchar_t has
    // 16 bits on Windows.
    const QuorHost::WideText name = QuorHost::FromUtf8(path);
    return _wfopen(reinterpret_cast<const wchar_t*>(name.c_str()), L"wb");
#else
    return std::fopen(path, "wb");
#endif
}

// {8E2F4C61-7A3B-4D0E-A5C9-1F6B2D7E9A30}: the host's sink, not registered anywhere.
constexpr CLSID CLSID_QuorHostSink = {0x8E2F4C61, 0x7A3B, 0x4D0E, {0xA5, 0xC9, 0x1F, 0x6B, 0x2D, 0x7E, 0x9A, 0x30}};

std::string GuidText(const GUID& guid) {
    // The text takes 38 characters, braces and hyphens included, and a terminator.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(guid.Data1), guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

// The high half of each byte comes first, so 0x3A becomes "3a" and 16 bytes give 32 characters.
std::string HexText(const std::array<uint8_t, 16>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

}  // namespace

void CSinkInputPin::CImplPullPin::OnError(HRESULT hr) {
    // A pass ended by a stop is no error.
    if (hr == VFW_E_WRONG_STATE) {
        return;
    }
    // The failure travels as the event's first parameter, so that whoever waits on the graph can
    // tell why the stream broke off.
    Pin->m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
}

CSinkInputPin::CSinkInputPin(CSinkFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(NAME("Sink input"), filter, lock, result, QUOR_WIDE("Input")), m_pSink(filter), m_PullPin(this) {}

CSinkInputPin::~CSinkInputPin() = default;

// Every type is accepted, since the sink treats the payload as plain bytes.
HRESULT CSinkInputPin::CheckMediaType(const CMediaType* pmt) { return pmt != nullptr ? S_OK : E_POINTER; }

HRESULT CSinkInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBaseInputPin::CheckConnect(pPin);
    if (FAILED(hr)) {
        return hr;
    }
    IAsyncReader* reader = nullptr;
    if (SUCCEEDED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)))) {
        // The query only finds out whether upstream is a reader, so its reference is dropped at
        // once.
        reader->Release();
        hr = m_PullPin.Connect(pPin, nullptr, TRUE);
        if (FAILED(hr)) {
            return hr;
        }
        // Set only after the pull pin has connected. Active, Inactive, BreakConnect and SeekReader
        // all choose their path by this flag.
        m_bPulling = TRUE;
    }
    return S_OK;
}

HRESULT CSinkInputPin::BreakConnect() {
    if (m_bPulling) {
        m_PullPin.Disconnect();
        // Cleared so that a later connection to a pushing pin is not mistaken for a pulled one.
        m_bPulling = FALSE;
    }
    return CBaseInputPin::BreakConnect();
}

HRESULT CSinkInputPin::Active() {
    HRESULT hr = CBaseInputPin::Active();
    if (FAILED(hr) || !m_bPulling) {
        return hr;
    }
    // Pulling starts after the base class has made the pin active, so that the first sample meets
    // a prepared pin.
    return m_PullPin.Active();
}

HRESULT CSinkInputPin::Inactive() {
    // This branch does not reach CBaseInputPin::Inactive, so it resets the two flags itself. It
    // does so after the pull pin has stopped, when no delivery can set or read them any more.
    if (m_bPulling) {
        m_PullPin.Inactive();
        m_bRunTimeError = FALSE;
        m_bFlushing = FALSE;
        return S_OK;
    }
    return CBaseInputPin::Inactive();
}

HRESULT CSinkInputPin::SeekReader(REFERENCE_TIME start, REFERENCE_TIME stop) {
    // The filter lock first, as connection does: the flush inside the seek takes it too.
    CAutoLock lock(m_pLock);
    if (!m_bPulling) {
        return E_UNEXPECTED;
    }
    return m_PullPin.Seek(start, stop);
}

STDMETHODIMP CSinkInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // Anything but S_OK, such as S_FALSE during a flush, goes back to the sender before the sample
    // is counted, digested or held.
    if (hr != S_OK) {
        return hr;
    }
    SinkEvent event;
    event.EventKind = SinkEvent::Kind::Sample;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Without times, Start and Stop stay 0 and HasTime is false, which Dump shows as "-".
    HRESULT timeResult = pSample->GetTime(&start, &stop);
    event.HasTime = SUCCEEDED(timeResult);
    event.Start = start;
    event.Stop = stop;
    event.SyncPoint = pSample->IsSyncPoint() == S_OK;
    event.Discontinuity = pSample->IsDiscontinuity() == S_OK;
    event.Preroll = pSample->IsPreroll() == S_OK;
    event.Size = pSample->GetActualDataLength();
    event.BufferSize = pSample->GetSize();
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    AM_MEDIA_TYPE* attached = nullptr;
    // A type is attached only where the format changes. GetMediaType hands over an allocated copy,
    // which is freed once the event has its own.
    if (pSample->GetMediaType(&attached) == S_OK && attached != nullptr) {
        event.HasMediaType = true;
        event.AttachedType.Set(*attached);
        DeleteMediaType(attached);
    }
    // Checked before the counters change, so a refused sample leaves no trace. An empty sample
    // passes and is counted.
    if (event.Size > 0 && data == nullptr) {
        return E_POINTER;
    }
    // Only Record mode lists samples one by one, so the other modes are spared this digest.
    if (m_pSink->m_Mode == SinkMode::Record) {
        event.PayloadMd5 = QuorHost::Md5::HexDigest(data, static_cast<size_t>(event.Size));
    }
    // Consume and Hold read the event's size, so they come before Record, which receives the event
    // by move.
    m_pSink->Consume(data, event.Size, event.Size == event.BufferSize);
    m_pSink->Hold(pSample, data, event.Size);
    if (m_pSink->m_Mode == SinkMode::Record) {
        m_pSink->Record(std::move(event));
    }
    if (DWORD delay = m_pSink->m_ReceiveDelay.load()) {
        Sleep(delay);  // a renderer waiting for the sample's time
    }
    return S_OK;
}

// S_FALSE promises that Receive does not block. Count mode or m_ReceiveNeverBlocks allows that
// answer, but m_ReceiveCanBlock or a delay overrides it: Count mode gives S_FALSE, and with a
// delay of 5 it gives S_OK.
STDMETHODIMP CSinkInputPin::ReceiveCanBlock() {
    const bool neverBlocks = m_pSink->m_Mode == SinkMode::Count || m_pSink->m_ReceiveNeverBlocks.load();
    return neverBlocks && !m_pSink->m_ReceiveCanBlock.load() && m_pSink->m_ReceiveDelay.load() == 0 ? S_FALSE : S_OK;
}

STDMETHODIMP CSinkInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    // With this option set, an upstream pin that proposes any allocator but the sink's own is
    // refused and has to fall back on that one.
    if (m_pSink->m_OwnAllocatorOnly.load()) {
        IMemAllocator* own = nullptr;
        HRESULT hr = GetAllocator(&own);
        if (FAILED(hr)) {
            return hr;
        }
        own->Release();  // the pin keeps its own reference
        if (own != pAllocator) {
            return E_FAIL;
        }
    }
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

// Taking and dropping m_StartLock makes the pulling thread wait while Pause is under way.
// Otherwise its first sample could arrive while the filter still counts as stopped and be refused.
// The lock is not held during Receive, so it does not tie later deliveries to Pause.
HRESULT CSinkInputPin::CImplPullPin::Receive(IMediaSample* sample) {
    { CAutoLock started(&Pin->m_pSink->m_StartLock); }
    return Pin->Receive(sample);
}

// The same gate as for samples: an empty file may reach its end before Pause has returned.
HRESULT CSinkInputPin::CImplPullPin::EndOfStream() {
    { CAutoLock started(&Pin->m_pSink->m_StartLock); }
    return Pin->EndOfStream();
}

STDMETHODIMP CSinkInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;  // an end of stream inside a flush is dropped with the data
    }
    SinkEvent event;
    event.EventKind = SinkEvent::Kind::EndOfStream;
    // Recorded before it is reported, so whoever wakes on EC_COMPLETE already finds the end among
    // the events.
    m_pSink->Record(std::move(event));
    m_pSink->ReportEndOfStream();
    return S_OK;
}

STDMETHODIMP CSinkInputPin::BeginFlush() {
    // The base class goes first, so that new samples are refused before the held ones go back.
    // Returning them frees their buffers for an upstream thread that may be waiting for one.
    CBaseInputPin::BeginFlush();
    m_pSink->FlushHeldSamples();
    m_pSink->ForgetEndOfStream();
    SinkEvent event;
    event.EventKind = SinkEvent::Kind::BeginFlush;
    m_pSink->Record(std::move(event));
    return S_OK;
}

STDMETHODIMP CSinkInputPin::EndFlush() {
    SinkEvent event;
    event.EventKind = SinkEvent::Kind::EndFlush;
    // Recorded before the base class lets data through again, so the event stands ahead of the
    // next sample.
    m_pSink->Record(std::move(event));
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CSinkInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBaseInputPin::NewSegment(tStart, tStop, dRate);
    SinkEvent event;
    event.EventKind = SinkEvent::Kind::NewSegment;
    event.Start = tStart;
    event.Stop = tStop;
    event.Rate = dRate;
    m_pSink->Record(std::move(event));
    return S_OK;
}

CSinkFilter::CSinkFilter(LPUNKNOWN outer, HRESULT* result, SinkMode mode, const char* outputPath)
    : CBaseFilter(NAME("Quor host sink"), outer, &m_Lock, CLSID_QuorHostSink, result), m_Mode(mode) {
    m_pPin = new (std::nothrow) CSinkInputPin(this, &m_Lock, result);
    if (m_pPin != nullptr) {
        // The seeking object passes calls upstream through the pin, so it can only be made once
        // the pin exists.
        m_pSeeking = new (std::nothrow) CPosPassThru(NAME("Sink seeking"), GetOwner(), result, m_pPin);
    }
    if ((m_pPin == nullptr || m_pSeeking == nullptr) && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
    // WriteFile mode without a path, or with one that cannot be opened, makes the construction
    // fail with E_FAIL.
    if (mode == SinkMode::WriteFile) {
        m_pOutput = outputPath != nullptr ? OpenForWriting(outputPath) : nullptr;
        if (m_pOutput == nullptr && result != nullptr) {
            *result = E_FAIL;
        }
    }
}

CSinkFilter::~CSinkFilter() {
    // Held samples go back while the pin still exists, and the seeking object is deleted before
    // the pin it works through.
    ReleaseHeldSamples();
    delete m_pSeeking;
    delete m_pPin;
    if (m_pOutput != nullptr) {
        std::fclose(m_pOutput);
    }
}

STDMETHODIMP CSinkFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    // Position and seeking requests are answered by the pass-through object, which hands them on
    // to the upstream filter.
    if ((riid == IID_IMediaSeeking || riid == IID_IMediaPosition) && m_pSeeking != nullptr) {
        return m_pSeeking->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSinkFilter::Pause() {
    // Held for the whole transition, during which the pin becomes active and may start the pulling
    // thread.
    CAutoLock started(&m_StartLock);
    return CBaseFilter::Pause();
}

STDMETHODIMP CSinkFilter::Run(REFERENCE_TIME tStart) {
    // The state is running before the pending end is looked at: an end that
    // comes in between sees the state and reports itself. Nothing is called
    // under m_EndLock, which the flush takes under the filter's lock.
    const HRESULT hr = CBaseFilter::Run(tStart);
    if (FAILED(hr)) return hr;
    bool report = false;
    {
        CAutoLock lock(&m_EndLock);
        // Read and cleared in one locked step, so an end that came while paused is reported once;
        // running again without a new end sends nothing.
        report = m_EndPending;
        m_EndPending = false;
    }
    if (report) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
}

STDMETHODIMP CSinkFilter::Stop() {
    // Stopped, the pin takes no end of stream any more: forgotten after.
    const HRESULT hr = CBaseFilter::Stop();
    ForgetEndOfStream();
    return hr;
}

void CSinkFilter::ReportEndOfStream() {
    {
        CAutoLock lock(&m_EndLock);
        // State and flag are handled under one lock to match Run, which changes the state first
        // and then takes the lock. Either this test sees the running state and reports below, or
        // Run finds the flag afterwards and reports.
        if (m_State != State_Running) {
            m_EndPending = true;
            return;
        }
    }
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CSinkFilter::ForgetEndOfStream() {
    CAutoLock lock(&m_EndLock);
    m_EndPending = false;
}

CBasePin* CSinkFilter::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

void CSinkFilter::Record(SinkEvent event) {
    CAutoLock lock(&m_RecordLock);
    // A flush restarts the stream digest, so StreamMd5 covers the data since the last one. The
    // byte and sample counts carry on.
    if (event.EventKind == SinkEvent::Kind::BeginFlush) {
        m_StreamDigest = QuorHost::Md5();
    }
    m_Events.push_back(std::move(event));
}

void CSinkFilter::Consume(const BYTE* data, LONG size, bool filled) {
    CAutoLock lock(&m_RecordLock);
    // Empty samples count here but nowhere below. A full 4096-byte buffer adds 1 to m_FilledCount
    // and 4096 to both byte totals; 1000 bytes in the same buffer add only to m_TotalBytes.
    ++m_SampleCount;
    if (size <= 0) {
        return;
    }
    if (filled) {
        ++m_FilledCount;
        m_FilledBytes += size;
    }
    if (m_Mode != SinkMode::Count) {
        m_StreamDigest.Update(data, static_cast<size_t>(size));
    }
    m_TotalBytes += size;
    if (m_pOutput != nullptr) {
        std::fwrite(data, 1, static_cast<size_t>(size), m_pOutput);
    }
}

std::vector<SinkEvent> CSinkFilter::Events() {
    CAutoLock lock(&m_RecordLock);
    // Returns a copy, so the caller can go through it while samples keep arriving.
    return m_Events;
}

LONGLONG CSinkFilter::TotalBytes() {
    CAutoLock lock(&m_RecordLock);
    return m_TotalBytes;
}

LONGLONG CSinkFilter::SampleCount() {
    CAutoLock lock(&m_RecordLock);
    return m_SampleCount;
}

LONGLONG CSinkFilter::FilledSampleCount() {
    CAutoLock lock(&m_RecordLock);
    return m_FilledCount;
}

LONGLONG CSinkFilter::FilledBytes() {
    CAutoLock lock(&m_RecordLock);
    return m_FilledBytes;
}

std::string CSinkFilter::StreamMd5() {
    CAutoLock lock(&m_RecordLock);
    // Finishing ends a digest, so it is done on a copy and the running one can take more data.
    QuorHost::Md5 copy = m_StreamDigest;
    return HexText(copy.Finish());
}

// Clears the record only: held samples, their statistics and a pending end of stream are left as
// they are.
void CSinkFilter::Reset() {
    CAutoLock lock(&m_RecordLock);
    m_Events.clear();
    m_StreamDigest = QuorHost::Md5();
    m_TotalBytes = 0;
    m_SampleCount = 0;
    m_FilledCount = 0;
    m_FilledBytes = 0;
}

std::string CSinkFilter::DumpHeader() { return "#pin\tevent\tstart\tstop\tsize\tsync\tdiscont\tpreroll\tmd5\n"; }

// Sample lines appear only in Record mode, as Receive records samples in no other. Each event
// gives one line, apart from flushes, which give none, and a sample with an attached type, whose
// type line comes first.
std::string CSinkFilter::Dump(const std::string& pinName) {
    std::string text;
    for (const SinkEvent& event : Events()) {
        switch (event.EventKind) {
            case SinkEvent::Kind::Sample: {
                if (event.HasMediaType) {
                    text += pinName + "\tmediatype\t" + GuidText(event.AttachedType.majortype) + "\t" +
                            GuidText(event.AttachedType.subtype) + "\t" + GuidText(event.AttachedType.formattype) + "\t" +
                            std::to_string(event.AttachedType.cbFormat) + "\n";
                }
                std::string start = event.HasTime ? std::to_string(event.Start) : "-";
                std::string stop = event.HasTime ? std::to_string(event.Stop) : "-";
                text += pinName + "\tsample\t" + start + "\t" + stop + "\t" + std::to_string(event.Size) + "\t" +
                        (event.SyncPoint ? "1" : "0") + "\t" + (event.Discontinuity ? "1" : "0") + "\t" +
                        (event.Preroll ? "1" : "0") + "\t" + event.PayloadMd5 + "\n";
                break;
            }
            case SinkEvent::Kind::NewSegment: {
                char rate[32];
                // The shortest form is used: 1.0 is written as "1" and 0.5 as "0.5".
                std::snprintf(rate, sizeof(rate), "%g", event.Rate);
                text += pinName + "\tnewsegment\t" + std::to_string(event.Start) + "\t" + std::to_string(event.Stop) + "\t" +
                        rate + "\n";
                break;
            }
            case SinkEvent::Kind::EndOfStream:
                text += pinName + "\teos\n";
                break;
            case SinkEvent::Kind::BeginFlush:
            case SinkEvent::Kind::EndFlush:
                break;  // the dump shows what was delivered, not the flushes around it
        }
    }
    return text;
}

// Sets how many of the newest samples stay referenced and, with keepEvery, which ones are kept
// until ReleaseHeldSamples. Samples already held are not given back here; Hold does the trimming.
void CSinkFilter::SetHeldSampleCount(size_t count, size_t keepEvery) {
    CAutoLock lock(&m_HeldLock);
    m_HeldCount = count;
    m_KeepEvery = keepEvery;
    m_SinceKept = 0;
}

void CSinkFilter::Hold(IMediaSample* sample, const BYTE* data, LONG size) {
    std::vector<HeldSample> due;
    {
        CAutoLock lock(&m_HeldLock);
        if (m_HeldCount == 0 && m_KeepEvery == 0 && m_KeepAt == 0) {
            return;
        }
        // Counts down to the one sample chosen by KeepSampleAt: with 2, the first sample leaves 1
        // and the second reaches 0 and is kept. At 0 the countdown is off, and the first test
        // stops it from wrapping.
        const bool keepThis = m_KeepAt != 0 && --m_KeepAt == 0;
        if (m_HeldCount == 0 && m_KeepEvery == 0 && !keepThis) {
            return;
        }
        // The reference keeps the allocator from reusing the buffer, and the digest taken now lets
        // GiveBack notice whether anybody wrote to it meanwhile.
        sample->AddRef();
        HeldSample held = {sample, QuorHost::Md5::HexDigest(data, static_cast<size_t>(size))};
        // With m_KeepEvery at 3, the third and sixth samples go to m_Kept. A sample chosen by the
        // countdown is not counted in this rhythm.
        if (keepThis || (m_KeepEvery != 0 && ++m_SinceKept == m_KeepEvery)) {
            if (!keepThis) m_SinceKept = 0;
            m_Kept.push_back(held);
        } else {
            m_Held.push_back(held);
        }
        // The oldest leave first: with m_HeldCount at 2, the third sample pushes out the first.
        // With 0, a sample that is not kept goes straight back.
        while (m_Held.size() > m_HeldCount) {
            due.push_back(m_Held.front());
            m_Held.pop_front();
        }
        m_MostHeld = std::max(m_MostHeld, m_Held.size());
    }
    // Done after the lock is released, since GiveBack hashes and releases samples and takes the
    // same lock to count a change.
    for (HeldSample& held : due) {
        GiveBack(std::move(held));
    }
}

void CSinkFilter::GiveBack(HeldSample held) {
    BYTE* data = nullptr;
    held.Sample->GetPointer(&data);
    const LONG size = held.Sample->GetActualDataLength();
    // Compared before Release, because afterwards the buffer may already be filled with other
    // data.
    const bool changed =
        (size > 0 && data == nullptr) ||
        QuorHost::Md5::HexDigest(data, static_cast<size_t>(size > 0 ? size : 0)) != held.PayloadMd5;
    held.Sample->Release();
    if (changed) {
        CAutoLock lock(&m_HeldLock);
        ++m_HeldChanged;
    }
}

// Leaves m_Kept alone, so samples kept on purpose outlast a flush.
void CSinkFilter::FlushHeldSamples() { GiveBackAll(&m_Held); }

void CSinkFilter::KeepSampleAt(size_t ordinal) {
    CAutoLock lock(&m_HeldLock);
    // Counted from the next sample to reach Hold; 0 turns it off.
    m_KeepAt = ordinal;
}

void CSinkFilter::ReleaseHeldSamples() {
    GiveBackAll(&m_Held);
    GiveBackAll(&m_Kept);
}

void CSinkFilter::GiveBackAll(std::deque<HeldSample>* samples) {
    std::deque<HeldSample> taken;
    {
        CAutoLock lock(&m_HeldLock);
        // Swapping empties the shared queue in one short step, and the samples are then checked
        // and released without the lock.
        taken.swap(*samples);
    }
    for (HeldSample& held : taken) {
        GiveBack(std::move(held));
    }
}

LONGLONG CSinkFilter::HeldSamplesChanged() {
    CAutoLock lock(&m_HeldLock);
    return m_HeldChanged;
}

size_t CSinkFilter::MostSamplesHeld() {
    CAutoLock lock(&m_HeldLock);
    return m_MostHeld;
}
