/*
 * Gives output-pin tests a filter that runs on in-memory bytes, with its own input ring, reader
 * and parser. Construction wires the ring to the input pin and, for a non-empty file, connects the
 * reader; the outcome collects in Setup, so a test checks that before using the fixture. A flush
 * begun by the reader passes through the filter to the connected output pins, and the parser is
 * reset before those pins are told that the flush has ended. Outputs holds one reference per pin,
 * which the destructor gives back after the reader and the parser are gone.
 */
#include "SplitterFixture.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "CSequentialAllocator.h"
#include "MemoryReads.h"
#include "MemoryInputStream.h"
#include "ReferenceTime.h"

namespace QuorTest {

namespace {
const CLSID kTestSplitterClass = {0x5A1C7E10, 0x3B2D, 0x4C4E, {0x9F, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
}  // namespace

STDMETHODIMP MemoryAsyncReader::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IAsyncReader || riid == IID_IUnknown) {
        *ppv = static_cast<IAsyncReader*>(this);
        // The caller gets a counted reference, though the count reaching zero deletes nothing
        // here.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP MemoryAsyncReader::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                                 IMemAllocator** actual) {
    return AgreePreferredAllocator(preferred, properties, actual);
}

STDMETHODIMP MemoryAsyncReader::SyncReadAligned(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    if (sample == nullptr || FAILED(sample->GetTime(&start, &stop))) return E_POINTER;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer))) return E_POINTER;
    // Sample times carry byte positions multiplied by UNITS, which is 10,000,000. A sample from
    // 5,120,000,000 to 10,240,000,000 therefore asks for 512 bytes at byte 512.
    const LONGLONG position = start / UNITS;
    const LONG length = static_cast<LONG>((stop - start) / UNITS);
    if (length > sample->GetSize()) return E_INVALIDARG;
    HRESULT hr = SyncRead(position, length, buffer);
    sample->SetActualDataLength(length);
    return hr;
}

STDMETHODIMP MemoryAsyncReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (buffer == nullptr || position < 0 || length < 0) return E_INVALIDARG;
    // A read that comes up short gives S_FALSE, which is a success code: FAILED() does not catch
    // it, so callers must compare with S_OK.
    return ReadFromMemory(Data, position, length, buffer) == length ? S_OK : S_FALSE;
}

STDMETHODIMP MemoryAsyncReader::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr || available == nullptr) return E_POINTER;
    *total = *available = static_cast<LONGLONG>(Data.size());
    return S_OK;
}

TestInputPin::TestInputPin(TestSplitter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(NAME("Test input"), filter, lock, result, QUOR_WIDE("Input")) {}

HRESULT TestPullPin::BeginFlush() {
    ++BeginFlushes;
    Filter->BeginInputFlush();
    return S_OK;
}

HRESULT TestPullPin::EndFlush() {
    Filter->EndInputFlush();
    // Counted after the filter has finished, so a test that sees the number rise knows that the
    // pins have been through their end of flush.
    ++EndFlushes;
    return S_OK;
}

TestSplitter::TestSplitter(std::vector<uint8_t> file)
    : CBaseFilter(NAME("Test splitter"), nullptr, &FilterLock, kTestSplitterClass, &Setup),
      Input(this, &FilterLock, &Setup),
      Source(file),
      Reader(this) {
    AddRef();  // lives on the stack: pins counting on it must never delete it
    InputPin = nullptr;  // the input pin's class is the filter's; the pins use the base view
    InputBasePin = &Input;
    InputReader = &Reader;
    CSequentialAllocator* ring = new (std::nothrow) CSequentialAllocator(&Setup);
    if (ring == nullptr) {
        Setup = E_OUTOFMEMORY;
        return;
    }
    // The reference taken by this query belongs to Ring, which releases it with the fixture.
    ring->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(Ring.GetAddressOf()));
    if (SUCCEEDED(Setup)) Setup = Input.NotifyAllocator(Ring.Get(), FALSE);
    if (SUCCEEDED(Setup) && !file.empty()) Setup = Reader.Connect(&Source, Ring.Get(), TRUE);
}

TestSplitter::~TestSplitter() {
    // The reader goes first because its flushes walk Outputs and reset OwnedParser, both of which
    // are torn down below.
    Reader.Disconnect();
    Stop();
    for (QuorMKVSpltOutputPin* pin : Outputs) {
        pin->Disconnect();
        // Both ends of a connection must let go: a pin's Disconnect releases only its own side.
        if (IPin* peer = pin->GetConnected()) peer->Disconnect();
    }
    // Parser is a bare pointer to what OwnedParser owns, so it is cleared before the object is
    // destroyed.
    Parser = nullptr;
    OwnedParser.reset();
    for (QuorMKVSpltOutputPin* pin : Outputs) pin->Release();
    Outputs.clear();
    Input.Disconnect();
}

CBasePin* TestSplitter::GetPin(int n) {
    if (n == 0) return &Input;
    // Pin 0 is the input, so output pins are shifted by one: pin 1 is Outputs[0]. With two
    // outputs, 3 is already out of range and gives null.
    if (n > 0 && static_cast<size_t>(n) <= Outputs.size()) return Outputs[static_cast<size_t>(n) - 1];
    return nullptr;
}

QuorMKVSpltOutputPin* TestSplitter::AddOutputPin(LPCWSTR name, LONG bufferSize, LONG bufferCount) {
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) QuorMKVSpltOutputPin(&hr, name, this, this, TRUE, bufferSize, bufferCount);
    if (pin == nullptr) return nullptr;
    // This is the fixture's own reference. On a failed construction the Release below drops it and
    // so destroys the pin.
    pin->AddRef();
    if (FAILED(hr)) {
        pin->Release();
        return nullptr;
    }
    Outputs.push_back(pin);
    OutputPins.AddTail(pin);  // as the filter lists its pins for them
    return pin;
}

HRESULT TestSplitter::CreateStream(LPCWSTR name, int32_t bufferSize, int32_t bufferCount, CStreamNotify** stream) {
    if (stream == nullptr) return E_POINTER;
    QuorMKVSpltOutputPin* pin = AddOutputPin(name, bufferSize, bufferCount);
    if (pin == nullptr) return E_OUTOFMEMORY;
    *stream = pin->GetStreamNotify();
    return S_OK;
}

HRESULT TestSplitter::OpenParser(const std::vector<uint8_t>& file) {
    // The old parser reads through OwnedStream, so it must be gone before that stream is replaced.
    OwnedParser.reset();
    OwnedStream = std::make_unique<MemoryInputStream>(file);
    OwnedParser = std::make_unique<CMKVParser>(this, nullptr);
    HRESULT hr = OwnedParser->Init(OwnedStream.get());
    // Set whatever Init returned, so the caller has to check the result before relying on the
    // parser.
    Parser = OwnedParser.get();
    return hr;
}

void TestSplitter::BeginInputFlush() {
    for (QuorMKVSpltOutputPin* pin : Outputs) {
        if (pin->IsConnected()) pin->DeliverBeginFlush();
    }
}

void TestSplitter::EndInputFlush() {
    // Reset comes before the pins end their flush, so that delivery does not resume from the
    // parser's old position.
    if (OwnedParser) OwnedParser->Reset();
    for (QuorMKVSpltOutputPin* pin : Outputs) {
        if (pin->IsConnected()) pin->DeliverEndFlush();
    }
}

SinkHolder::SinkHolder() {
    Sink = new (std::nothrow) CSinkFilter(nullptr, &Setup);
    if (Sink == nullptr) {
        Setup = E_OUTOFMEMORY;
        return;
    }
    Sink->AddRef();
}

SinkHolder::~SinkHolder() {
    if (Sink != nullptr) {
        Sink->Stop();
        Sink->Release();
    }
}

bool WaitForEvents(CSinkFilter& sink, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMilliseconds);
    // The count is a minimum: more events than asked for end the wait as well.
    while (sink.Events().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<SinkEvent> EventsOf(const std::vector<SinkEvent>& events, SinkEvent::Kind kind) {
    std::vector<SinkEvent> chosen;
    for (const SinkEvent& event : events) {
        if (event.EventKind == kind) chosen.push_back(event);
    }
    return chosen;
}

}  // namespace QuorTest
