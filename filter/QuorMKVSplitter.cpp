#include "QuorMKVSplitter.h"

#include <algorithm>
#include <new>

#include "CAutoLock.h"
#include "CMKVParser.h"
#include "CMKVTrackControl.h"
#include "CSequentialAllocator.h"
#include "ComPtr.h"
#include "LinkedSegmentFiles.h"
#include "MSInputStream.h"
#include "QuorMKVSpltInputPin.h"
#include "QuorMKVSpltOutputPin.h"
#include "ReferenceTime.h"

const CLSID CLSID_QuorMKVSplitter = {0xD1FE9F62, 0x5BFE, 0x4B4A, {0xAE, 0xE7, 0x90, 0xD5, 0x4E, 0x6F, 0x98, 0xF0}};
const WCHAR kQuorMKVSplitterName[] = QUOR_WIDE("Quor Matroska Splitter");

namespace {

// The reader counts file positions in REFERENCE_TIME, one byte being UNITS.
constexpr REFERENCE_TIME kReadToTheEnd = 0x7FFFFFFFFFFFFFFF;

// Elements between Clusters larger than this are jumped over rather than
// read: what the reader would read ahead anyway.
constexpr int64_t kSkipThreshold = int64_t{4} * 1024 * 1024;

// The ring's guard holds the window the parser may leave; beyond it the
// reader needs the samples of such a window, its requests ahead and one
// more, or it could wait in GetBuffer for a sample only it can free.
constexpr int32_t kGuardSamples =
    (CMKVParser::kInputWindowLimit + CMKVParser::kInputBufferSize - 1) / CMKVParser::kInputBufferSize;
static_assert((kGuardSamples + 1) + CPullPin::kReadAheadDepth < CMKVParser::kInputBufferCount - kGuardSamples,
              "the input ring is too small for its window and the requests ahead");

// The output queues send what they hold once this much input has been
// parsed (besides whenever the reader waits for the source and whenever a
// pin runs out of buffers): a wake of every queue thread per input window
// cost as much as the frames' copies on a fast source. Frames in place wait
// in the queues on the ring they lie in, of which they may hold 3.5 MiB:
// sent at 2.5 MiB they are back before the parser reaches that limit (the
// queue threads wake one after the other), sent later the parser waits for
// them at the limit. While downstream keeps a frame the reader wraps early
// before it and goes past it only where the samples after it are free
// again: frames sent at 2 MiB are, where at 2.5 MiB up to twice as many of
// the bench file's frames were copied.
constexpr LONG kSendInterval = 2 * 1024 * 1024 + 512 * 1024;
constexpr LONG kSendIntervalWhileKept = 2 * 1024 * 1024;
// Nor does a parsed sample wait longer than this for the next send when the
// input comes slowly (a reader reading synchronously never says it waits).
constexpr DWORD kSendLatencyMilliseconds = 20;

// The input ring behind an allocator the input pin holds, or null.
CSequentialAllocator* RingOf(IMemAllocator* allocator) { return dynamic_cast<CSequentialAllocator*>(allocator); }

}  // namespace

CUnknown* WINAPI QuorMKVSplitter::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
    return new (std::nothrow) QuorMKVSplitter(outer, result);
}

QuorMKVSplitter::QuorMKVSplitter(LPUNKNOWN outer, HRESULT* result)
    : CBaseFilter(NAME("Quor Matroska Splitter"), outer, &FilterLock, CLSID_QuorMKVSplitter, result), ParserNotify(this) {
    InputPin = new (std::nothrow) QuorMKVSpltInputPin(result, this);
    if (InputPin == nullptr) {
        if (result != nullptr) *result = E_OUTOFMEMORY;
        return;
    }
    InputBasePin = InputPin;
    InputReader = InputPin->GetReader();
}

QuorMKVSplitter::~QuorMKVSplitter() {
    // A filter is released only after its input pin has been disconnected,
    // so the parser and byte source are gone; should a host skip that, they
    // go here, before the pins they point into.
    DeleteParser();
    InputBasePin = nullptr;
    InputReader = nullptr;
    delete InputPin;
    InputPin = nullptr;
    RemoveOutputPins();
}

STDMETHODIMP QuorMKVSplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IMKVAudioControl) {
        return GetInterface(static_cast<IMKVAudioControl*>(this), ppv);
    }
    if (riid == IID_IMKVSubtitleControl) {
        return GetInterface(static_cast<IMKVSubtitleControl*>(this), ppv);
    }
    if (riid == IID_IMKVSettings) {
        return GetInterface(static_cast<IMKVSettings*>(this), ppv);
    }
    if (riid == IID_IMKVFileInfo) {
        return GetInterface(static_cast<IMKVFileInfo*>(this), ppv);
    }
    if (riid == IID_IMKVAttachments) {
        return GetInterface(static_cast<IMKVAttachments*>(this), ppv);
    }
#ifdef _WIN32
    if (riid == IID_ISpecifyPropertyPages) {
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    }
#endif
    if (riid == IID_IMKVTimeline) {
        return GetInterface(static_cast<IMKVTimeline*>(this), ppv);
    }
    if (riid == IID_IAMStreamSelect) {
        return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
    }
    if (riid == IID_IAMExtendedSeeking) {
        return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
    }
    if (riid == IID_IAMMediaContent) {
        return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int QuorMKVSplitter::GetPinCount() {
    CAutoLock lock(&PinListLock);
    return (InputPin != nullptr ? 1 : 0) + OutputPins.GetCount();
}

CBasePin* QuorMKVSplitter::GetPin(int n) {
    CAutoLock lock(&PinListLock);
    if (InputPin != nullptr) {
        if (n == 0) {
            return InputPin;
        }
        --n;
    }
    if (n < 0 || n >= OutputPins.GetCount()) {
        return nullptr;
    }
    POSITION position = OutputPins.GetHeadPosition();
    while (n-- > 0) {
        OutputPins.GetNext(position);
    }
    return OutputPins.Get(position);
}

STDMETHODIMP QuorMKVSplitter::Stop() {
    CAutoLock filterLock(&FilterLock);
    if (m_State == State_Stopped) {
        return S_OK;
    }
    // The reader first: it may be delivering into the output pins.
    if (InputPin != nullptr) {
        InputPin->Inactive();
    }
    CAutoLock streamingLock(&StreamingLock);
    for (POSITION position = OutputPins.GetHeadPosition(); position != nullptr;) {
        QuorMKVSpltOutputPin* pin = OutputPins.GetNext(position);
        if (pin->IsConnected()) {
            pin->Inactive();
        }
    }
    DiscardInput();
    m_State = State_Stopped;
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::Pause() {
    CAutoLock filterLock(&FilterLock);
    if (m_State != State_Stopped) {
        // Where a track switch while paused restarts delivery.
        REFERENCE_TIME elapsed = 0;
        if (m_State == State_Running) {
            PausedStreamTime = StreamTime(elapsed) == S_OK ? std::max<REFERENCE_TIME>(elapsed, 0) : -1;
        }
        m_State = State_Paused;
        return S_OK;
    }
    PausedStreamTime = m_pClock != nullptr ? 0 : -1;
    // The output queues must exist before the reader delivers into them.
    for (POSITION position = OutputPins.GetHeadPosition(); position != nullptr;) {
        QuorMKVSpltOutputPin* pin = OutputPins.GetNext(position);
        if (pin->IsConnected()) {
            pin->Active();
        }
    }
    {
        CAutoLock streamingLock(&StreamingLock);
        m_State = State_Paused;
        DiscardInput();
    }
    // The reader starts once the state is recorded, so its first delivery
    // finds the filter paused; and outside StreamingLock, which a seek takes
    // inside the reader's own lock (its end of flush): the reverse order
    // here could deadlock a seek against this state change.
    if (InputPin != nullptr && InputPin->IsConnected()) {
        InputPin->Active();
    }
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::Run(REFERENCE_TIME tStart) {
    CAutoLock filterLock(&FilterLock);
    return CBaseFilter::Run(tStart);
}

void QuorMKVSplitter::DiscardInput() {
    if (PullMode == 1 && InputPin != nullptr) {
        if (CSequentialAllocator* ring = RingOf(InputPin->GetRing())) {
            ring->Consume(ring->GetPendingBytes());
        }
    }
    if (Parser != nullptr) {
        Parser->Reset();
    }
}

CMKVParser* QuorMKVSplitter::GetParser() { return dynamic_cast<CMKVParser*>(Parser); }

HRESULT QuorMKVSplitter::GetFilterState(DWORD timeoutMilliseconds, FilterRunState* state) {
    FILTER_STATE current = State_Stopped;
    HRESULT hr = GetState(timeoutMilliseconds, &current);
    if (state != nullptr) {
        *state = current == State_Running  ? FilterRunState::Running
                 : current == State_Paused ? FilterRunState::Paused
                                           : FilterRunState::Stopped;
    }
    return hr;
}

HRESULT QuorMKVSplitter::CreateOutputPin(LPCWSTR name, LONG bufferSize, LONG bufferCount, CStreamNotify** stream) {
    if (stream == nullptr) {
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) QuorMKVSpltOutputPin(&hr, name, this, this, TRUE, bufferSize, bufferCount);
    if (pin == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete pin;
        return hr;
    }
    if (!AddOutputPin(pin)) {
        return E_OUTOFMEMORY;
    }
    *stream = pin->GetStreamNotify();
    return S_OK;
}

bool QuorMKVSplitter::AddOutputPin(QuorMKVSpltOutputPin* pin) {
    CAutoLock filterLock(&FilterLock);
    CAutoLock pinListLock(&PinListLock);
    IncrementPinVersion();
    pin->AddRef();
    if (OutputPins.AddTail(pin) == nullptr) {
        pin->Release();  // the only reference: destroys it
        return false;
    }
    return true;
}

void QuorMKVSplitter::RemoveOutputPins() {
    CAutoLock filterLock(&FilterLock);
    CAutoLock pinListLock(&PinListLock);
    while (QuorMKVSpltOutputPin* pin = OutputPins.RemoveHead()) {
        IncrementPinVersion();
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        pin->Release();
    }
}

void QuorMKVSplitter::DeleteParser() {
    Fonts.Release();
    delete Parser;
    Parser = nullptr;
    // After the parser, whose linked segments read through them.
    delete static_cast<LinkedSegmentFiles*>(SegmentFiles);
    SegmentFiles = nullptr;
    delete ByteStream;
    ByteStream = nullptr;
}

HRESULT QuorMKVSplitter::StartParsing(IPin* upstreamPin) {
    if (PullMode == 0) {
        Parser = new (std::nothrow) CMKVParser(&ParserNotify, this);
        if (Parser == nullptr) {
            return E_OUTOFMEMORY;
        }
        // Pushed data carries no header to open: Init refuses the missing stream.
        ParseResult = Parser->Init(nullptr);
        return ParseResult;
    }
    ReadSourceFileName(upstreamPin);
    auto* parser = new (std::nothrow) CMKVParser(&ParserNotify, this);
    if (parser == nullptr) {
        return E_OUTOFMEMORY;
    }
    Parser = parser;
    ByteStream = new (std::nothrow) MSInputStream(InputPin->GetReader()->GetReader(), SourceFileName);
    // Linked segments are looked for beside the file the source names.
    auto* segmentFiles = new (std::nothrow) LinkedSegmentFiles(SourceFileName);
    SegmentFiles = segmentFiles;
    parser->SetSegmentSource(segmentFiles);
    HRESULT hr = parser->Init(ByteStream, Settings.InForce());
    ParseResult = hr;
    if (SUCCEEDED(hr)) {
        IMemAllocator* ring = InputPin->GetRing();
        ALLOCATOR_PROPERTIES properties = {};
        if (ring != nullptr) {
            ring->GetProperties(&properties);
            int32_t bufferSize = 0, bufferCount = 0;
            parser->GetBufferRequirements(&bufferSize, &bufferCount);
            properties.cbBuffer = bufferSize;
            properties.cBuffers = bufferCount;
            if (CSequentialAllocator* sequential = RingOf(ring)) {
                sequential->SetWindowCapacity(CMKVParser::kInputWindowLimit);
                sequential->AllowFrameHolds();
            }
            // Through the reader, not on the ring alone: a reader may size
            // what it can have outstanding by the buffers agreed with it.
            InputPin->GetReader()->DecideAllocator(ring, &properties);
        }
        int64_t startPosition = parser->GetFirstClusterPos();
        int64_t stopPosition = -1;
        std::string segment;
        parser->GetStartRange(&startPosition, &stopPosition, &segment);
        InputPin->GetReader()->Seek(startPosition * UNITS, stopPosition < 0 ? kReadToTheEnd : stopPosition * UNITS,
                                    ReaderOfSegment(segment));
        LoadAttachedFonts();
    }
    return hr;
}

HRESULT QuorMKVSplitter::ReadSourceFileName(IPin* upstreamPin) {
    if (upstreamPin == nullptr) {
        return E_POINTER;
    }
    PIN_INFO info = {};
    HRESULT hr = upstreamPin->QueryPinInfo(&info);
    if (FAILED(hr) || info.pFilter == nullptr) {
        return hr;
    }
    ComPtr<IFileSourceFilter> source;
    hr = info.pFilter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.GetAddressOf()));
    if (SUCCEEDED(hr)) {
        LPOLESTR name = nullptr;
        hr = source->GetCurFile(&name, nullptr);
        if (SUCCEEDED(hr) && name != nullptr) {
            // A name too long for the field is cut, keeping its terminator.
            size_t length = 0;
            while (length < MAX_PATH - 1 && name[length] != 0) {
                SourceFileName[length] = name[length];
                ++length;
            }
            SourceFileName[length] = 0;
            CoTaskMemFree(name);
        }
    }
    info.pFilter->Release();
    return hr;
}

HRESULT QuorMKVSplitter::ProcessInput(IMediaSample* sample) {
    CSequentialAllocator* ring = RingOf(InputPin->GetRing());
    if (ring == nullptr || Parser == nullptr) {
        return E_UNEXPECTED;
    }
    if (sample != nullptr && sample->GetActualDataLength() != 0) {
        HRESULT hr = ring->AddToWindow(sample);
        if (FAILED(hr)) {
            return hr;
        }
    }
    int32_t consumed = 0;
    HRESULT hr = Parser->Parse(ring->GetWindowStart(), ring->GetPendingBytes(), &consumed);
    if (hr != S_OK) {
        return hr;
    }
    ring->Consume(consumed);
    SkipUnusedInput(ring);
    InputSinceSend += consumed;
    // Sooner while the reader wraps early before a frame downstream keeps.
    const bool due = InputSinceSend >= kSendInterval ||
                     (InputSinceSend >= kSendIntervalWhileKept && ring->WrapsEarly());
    if (due || GetTickCount() - LastSendTick >= kSendLatencyMilliseconds) {
        SendBatches();
    }
    return S_OK;
}

void QuorMKVSplitter::SendBatches() {
    InputSinceSend = 0;
    LastSendTick = GetTickCount();
    if (OutputPins.GetCount() > 0) {
        OutputPins.GetHead()->SendEveryPinsBatch();
    }
}

void QuorMKVSplitter::SendBeforeTheReaderWaits() {
    SendBatches();
    if (OutputPins.GetCount() > 0) {
        OutputPins.GetHead()->WaitForFramesInTheReadersWay();
    }
}

void QuorMKVSplitter::SkipUnusedInput(CSequentialAllocator* ring) {
    // A big element between Clusters (a Void, Attachments, Tags) is jumped
    // over instead of read: the reader's next request starts behind it.
    // Only when the window is empty, so nothing read already stands between.
    CMKVParser* parser = GetParser();
    if (PullMode != 1 || parser == nullptr || ring->GetPendingBytes() != 0) {
        return;
    }
    const int64_t skippable = parser->GetSkippableBytes();
    if (skippable <= kSkipThreshold) {
        return;
    }
    parser->PassedOver(InputPin->GetReader()->SkipAhead(skippable));
}

void QuorMKVSplitter::FinishParsing() {
    if (PullMode != 1 || InputPin == nullptr) {
        return;
    }
    CSequentialAllocator* ring = RingOf(InputPin->GetRing());
    CMKVParser* parser = GetParser();
    if (ring != nullptr && parser != nullptr) {
        parser->EndOfData(ring->GetWindowStart(), ring->GetPendingBytes());
    }
}

void QuorMKVSplitter::EndOfInput() {
    // The parser leaves the last bytes of a Cluster it is still collecting;
    // only the end of the data completes it.
    FinishParsing();
    if (ContinueWithNextPiece()) {
        return;
    }
    DiscardInput();
    for (POSITION position = OutputPins.GetHeadPosition(); position != nullptr;) {
        QuorMKVSpltOutputPin* pin = OutputPins.GetNext(position);
        if (pin->IsConnected()) {
            pin->DeliverEndOfStream();
        }
    }
}

IAsyncReader* QuorMKVSplitter::ReaderOfSegment(const std::string& segment) {
    return SegmentFiles != nullptr ? SegmentFiles->ReaderOf(segment) : nullptr;
}

bool QuorMKVSplitter::ContinueWithNextPiece() {
    CMKVParser* parser = GetParser();
    CSequentialAllocator* ring = PullMode == 1 && InputPin != nullptr ? RingOf(InputPin->GetRing()) : nullptr;
    if (parser == nullptr || ring == nullptr) {
        return false;
    }
    int64_t startPosition = 0;
    int64_t stopPosition = 0;
    std::string segment;
    if (parser->BeginNextPiece(&startPosition, &stopPosition, &segment) != S_OK) {
        return false;
    }
    // What is left of the piece read is not the next one's: the reader
    // goes on there (in this file or a linked one) with an empty window and
    // nothing flushed downstream.
    ring->Consume(ring->GetPendingBytes());
    if (FAILED(InputPin->GetReader()->ContinueAt(startPosition * UNITS, stopPosition * UNITS, ReaderOfSegment(segment)))) {
        return false;
    }
    SendBatches();
    return true;
}

HRESULT QuorMKVSplitter::BeginInputFlush() {
    for (POSITION position = OutputPins.GetHeadPosition(); position != nullptr;) {
        QuorMKVSpltOutputPin* pin = OutputPins.GetNext(position);
        if (pin->IsConnected()) {
            pin->DeliverBeginFlush();
        }
    }
    return S_OK;
}

HRESULT QuorMKVSplitter::EndInputFlush() {
    DiscardInput();
    for (POSITION position = OutputPins.GetHeadPosition(); position != nullptr;) {
        QuorMKVSpltOutputPin* pin = OutputPins.GetNext(position);
        if (pin->IsConnected()) {
            pin->DeliverEndFlush();
        }
    }
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::GetAudioTrackCount(int32_t* count) {
    return CMKVTrackControl::GetAudioTrackCount(GetParser(), count);
}
STDMETHODIMP QuorMKVSplitter::GetCurrentAudioTrack(int32_t* index) {
    return CMKVTrackControl::GetCurrentAudioTrack(GetParser(), index);
}
STDMETHODIMP QuorMKVSplitter::GetAudioTrackInfo(int32_t index, int32_t* format, WAVEFORMATEX* wave) {
    return CMKVTrackControl::GetAudioTrackInfo(GetParser(), index, format, wave);
}
STDMETHODIMP QuorMKVSplitter::GetAudioTrackLanguage(int32_t index, char* language) {
    return CMKVTrackControl::GetAudioTrackLanguage(GetParser(), index, language);
}
STDMETHODIMP QuorMKVSplitter::SelectAudioTrack(int32_t index) {
    return CMKVTrackControl::SelectAudioTrack(GetParser(), index);
}
STDMETHODIMP QuorMKVSplitter::GetSubtitleTrackCount(int32_t* count) {
    return CMKVTrackControl::GetSubtitleTrackCount(GetParser(), count);
}
STDMETHODIMP QuorMKVSplitter::GetCurrentSubtitleTrack(int32_t* index) {
    return CMKVTrackControl::GetCurrentSubtitleTrack(GetParser(), index);
}
STDMETHODIMP QuorMKVSplitter::GetSubtitleTrackFormat(int32_t index, int32_t* format) {
    return CMKVTrackControl::GetSubtitleTrackFormat(GetParser(), index, format);
}
STDMETHODIMP QuorMKVSplitter::GetSubtitleTrackLanguage(int32_t index, char* language) {
    return CMKVTrackControl::GetSubtitleTrackLanguage(GetParser(), index, language);
}
STDMETHODIMP QuorMKVSplitter::SelectSubtitleTrack(int32_t index) {
    return CMKVTrackControl::SelectSubtitleTrack(GetParser(), index);
}
