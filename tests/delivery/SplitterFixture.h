#pragma once
// A stand-in for the splitter filter, enough for its output pins and their
// seeking objects: the shared state, an input pin holding the input ring,
// a reader over an in-memory file, the flush path a reader's move runs, and
// the parser's CreateStream. Output pins connect to the host's sinks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CBaseFilter.h"
#include "CBaseInputPin.h"
#include "CFilterSharedState.h"
#include "CMKVParser.h"
#include "CParserNotify.h"
#include "CPullPin.h"
#include "MemoryInputStream.h"
#include "CSinkFilter.h"
#include "ComPtr.h"
#include "QuorMKVSpltOutputPin.h"

namespace QuorTest {

// Every wait of these tests ends here at the latest; the test then fails
// instead of hanging.
constexpr int kWaitLimitMilliseconds = 20000;

// An IAsyncReader over bytes in memory that gives the preferred allocator
// back. Not deleted through its count: it lives in its owner.
class MemoryAsyncReader : public IAsyncReader {
public:
    explicit MemoryAsyncReader(std::vector<uint8_t> data) : Data(std::move(data)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++References; }
    STDMETHODIMP_(ULONG) Release() override { return --References; }
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    std::vector<uint8_t> Data;
    std::atomic<ULONG> References{0};
};

class TestSplitter;

// The input pin: takes every type and holds the ring as its allocator.
class TestInputPin : public CBaseInputPin {
public:
    TestInputPin(TestSplitter* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

// The reader: its worker's samples are dropped (the tests parse nothing
// through it); its flushes run the filter's flush path and are counted.
class TestPullPin : public CPullPin {
public:
    explicit TestPullPin(TestSplitter* filter) : Filter(filter) {}
    HRESULT Receive(IMediaSample*) override { return S_OK; }
    HRESULT EndOfStream() override { return S_OK; }
    void OnError(HRESULT hr) override { LastError = hr; }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    REFERENCE_TIME RangeStart() const { return m_tStart; }
    REFERENCE_TIME RangeStop() const { return m_tStop; }

    std::atomic<int> BeginFlushes{0};
    std::atomic<int> EndFlushes{0};
    std::atomic<HRESULT> LastError{S_OK};

private:
    TestSplitter* Filter;
};

class TestSplitter : public CFilterSharedState, public CBaseFilter, public CParserNotify {
public:
    // A reader over `file` (may be empty: then no reader is connected).
    explicit TestSplitter(std::vector<uint8_t> file = {});
    ~TestSplitter() override;

    DECLARE_IUNKNOWN
    int GetPinCount() override { return 1 + static_cast<int>(Outputs.size()); }
    CBasePin* GetPin(int n) override;

    HRESULT CreateStream(LPCWSTR name, int32_t bufferSize, int32_t bufferCount, CStreamNotify** stream) override;
    // A pin of our own, as CreateStream makes them; owned by the splitter.
    QuorMKVSpltOutputPin* AddOutputPin(LPCWSTR name, LONG bufferSize, LONG bufferCount);

    // The real parser over the reader's file, opened through its Init; its result.
    HRESULT OpenParser(const std::vector<uint8_t>& file);

    // The flush of the input side, as the input pin runs it while the reader moves.
    void BeginInputFlush();
    void EndInputFlush();

    HRESULT Setup = S_OK;
    ComPtr<IMemAllocator> Ring;
    TestInputPin Input;
    MemoryAsyncReader Source;
    TestPullPin Reader;
    // The parser reads the file through it after Init too (seeks without cues).
    std::unique_ptr<MemoryInputStream> OwnedStream;
    std::unique_ptr<CMKVParser> OwnedParser;
    std::vector<QuorMKVSpltOutputPin*> Outputs;
};

// A sink filter with one reference, released with the holder.
struct SinkHolder {
    SinkHolder();
    ~SinkHolder();
    CSinkFilter* Sink = nullptr;
    HRESULT Setup = S_OK;
};

// Waits (bounded) until the sink has recorded `count` events; false when it did not.
bool WaitForEvents(CSinkFilter& sink, size_t count);

// The events of one kind, in order.
std::vector<SinkEvent> EventsOf(const std::vector<SinkEvent>& events, SinkEvent::Kind kind);

}  // namespace QuorTest
