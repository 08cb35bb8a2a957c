// CPullPin on its own: reading a file source in order, synchronously and
// through Request/WaitForNext with requests ahead, end of stream, the error
// callbacks, Seek while running with its flush callbacks, and requests that
// complete out of order.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CAMEvent.h"
#include "CAutoLock.h"
#include "CBaseAllocator.h"
#include "CFileSource.h"
#include "CMemAllocator.h"
#include "CPullPin.h"
#include "ComPtr.h"
#include "ReferenceTime.h"

namespace QuorTest {
namespace {

constexpr DWORD watchdogMilliseconds = 20000;  // bounds every wait of these tests
constexpr LONG pullBufferSize = 64 * 1024;     // CPullPin's default buffer
constexpr LONGLONG fileSize = 5 * pullBufferSize + 1234;  // a short last read

BYTE PatternAt(LONGLONG position) { return static_cast<BYTE>(position % 251); }

std::string WritePatternFile(const char* name, LONGLONG size) {
    std::string path = std::string(QUOR_TEST_SCRATCH_DIR) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    for (LONGLONG position = 0; position < size; ++position) {
        std::fputc(PatternAt(position), file);
    }
    std::fclose(file);
    return path;
}

struct PullEvent {
    enum Kind { Sample, EndOfStream, Error, BeginFlush, EndFlush } EventKind;
    LONGLONG FirstByte = 0;  // Sample: where its times say it starts, in bytes
    LONG Length = 0;
    bool Intact = false;  // every byte is the file's at that position
    HRESULT Result = S_OK;
};

bool operator==(const PullEvent& left, const PullEvent& right) {
    return left.EventKind == right.EventKind && left.FirstByte == right.FirstByte && left.Length == right.Length &&
           left.Intact == right.Intact && left.Result == right.Result;
}

std::ostream& operator<<(std::ostream& out, const PullEvent& event) {
    static const char* const names[] = {"Sample", "EndOfStream", "Error", "BeginFlush", "EndFlush"};
    out << names[event.EventKind];
    if (event.EventKind == PullEvent::Sample) {
        out << "(" << event.FirstByte << "+" << event.Length << (event.Intact ? "" : " corrupt") << ")";
    }
    if (event.EventKind == PullEvent::Error) {
        out << "(0x" << std::hex << static_cast<ULONG>(event.Result) << std::dec << ")";
    }
    return out;
}

PullEvent SampleEvent(LONGLONG firstByte, LONG length) {
    PullEvent event{PullEvent::Sample};
    event.FirstByte = firstByte;
    event.Length = length;
    event.Intact = true;
    return event;
}

PullEvent ErrorEvent(HRESULT hr) {
    PullEvent event{PullEvent::Error};
    event.Result = hr;
    return event;
}

// Records every callback. Receive behaves as a downstream pin does: S_FALSE
// while flushing; it can fail at a chosen sample, or hold the first sample
// until a flush arrives, or keep samples so the allocator runs dry.
class RecordingPullPin : public CPullPin {
public:
    HRESULT Receive(IMediaSample* sample) override {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        sample->GetTime(&start, &stop);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        PullEvent event = SampleEvent(start / UNITS, sample->GetActualDataLength());
        for (LONG index = 0; index < event.Length; ++index) {
            event.Intact = event.Intact && data[index] == PatternAt(event.FirstByte + index);
        }
        event.Intact = event.Intact && (stop - start) / UNITS == event.Length;
        size_t received = 0;
        {
            CAutoLock lock(&Lock);
            if (Flushing) {
                return S_FALSE;
            }
            Events.push_back(event);
            received = ++ReceivedCount;
        }
        if (KeepSamples) {
            sample->AddRef();
            CAutoLock lock(&Lock);
            Kept.push_back(sample);
        }
        ReleaseSemaphore(InReceive, 1, nullptr);
        if (HoldFirstUntilFlush && received == 1) {
            if (!FlushStarted.Wait(watchdogMilliseconds)) {
                return E_ABORT;  // the watchdog: the test fails on the missing flush
            }
            return S_FALSE;
        }
        if (received == SkipAfterSample) Skipped = SkipAhead(SkipBytes);
        return received == FailAtSample ? FailWith : S_OK;
    }
    void OnReadWait() override {
        ++ReadWaits;
        if (ReleaseKeptOnReadWait) ReleaseKept();
    }
    HRESULT EndOfStream() override {
        Add(PullEvent{PullEvent::EndOfStream});
        if (ContinueFrom >= 0) {
            // Once: the pass goes on over another range instead of ending.
            const LONGLONG from = ContinueFrom;
            ContinueFrom = -1;
            ContinueResult = ContinueAt(from * UNITS, ContinueTo * UNITS);
            if (SUCCEEDED(ContinueResult)) return S_OK;
        }
        Finished.Set();
        return S_OK;
    }
    void OnError(HRESULT hr) override {
        Add(ErrorEvent(hr));
        Finished.Set();
    }
    HRESULT BeginFlush() override {
        {
            CAutoLock lock(&Lock);
            Flushing = true;
            Events.push_back(PullEvent{PullEvent::BeginFlush});
        }
        FlushStarted.Set();
        return S_OK;
    }
    HRESULT EndFlush() override {
        CAutoLock lock(&Lock);
        Flushing = false;
        Events.push_back(PullEvent{PullEvent::EndFlush});
        return S_OK;
    }

    ~RecordingPullPin() override {
        Disconnect();  // the worker must be gone before the semaphore
        CloseHandle(InReceive);
    }

    // Waits for the next recorded sample; false on the watchdog.
    bool WaitInReceive() { return WaitForSingleObject(InReceive, watchdogMilliseconds) == WAIT_OBJECT_0; }

    std::vector<PullEvent> Recorded() {
        CAutoLock lock(&Lock);
        return Events;
    }
    void ReleaseKept() {
        CAutoLock lock(&Lock);
        for (IMediaSample* sample : Kept) {
            sample->Release();
        }
        Kept.clear();
    }

    size_t FailAtSample = 0;  // 1-based; 0: never
    size_t SkipAfterSample = 0;  // 1-based; 0: never; then SkipAhead(SkipBytes), its result in Skipped
    LONGLONG SkipBytes = 0;
    LONGLONG Skipped = -1;
    HRESULT FailWith = S_OK;
    // Bytes: at the first end of stream, ContinueAt this range (-1: never); its result.
    LONGLONG ContinueFrom = -1;
    LONGLONG ContinueTo = -1;
    HRESULT ContinueResult = S_FALSE;  // not called yet
    bool HoldFirstUntilFlush = false;
    std::atomic<int> ReadWaits{0};  // OnReadWait calls
    bool KeepSamples = false;
    bool ReleaseKeptOnReadWait = false;  // as a filter sending what it batched when told
    CAMEvent Finished{TRUE};
    // One count per recorded sample, so that no arrival is missed.
    HANDLE InReceive = CreateSemaphore(nullptr, 0, 1 << 20, nullptr);
    CAMEvent FlushStarted{TRUE};

private:
    void Add(PullEvent event) {
        CAutoLock lock(&Lock);
        Events.push_back(event);
    }

    CCritSec Lock;
    std::vector<PullEvent> Events;
    std::vector<IMediaSample*> Kept;
    size_t ReceivedCount = 0;
    bool Flushing = false;
};

std::vector<PullEvent> WholeFile(LONGLONG from) {
    std::vector<PullEvent> events;
    for (LONGLONG position = from; position < fileSize; position += pullBufferSize) {
        events.push_back(SampleEvent(position, static_cast<LONG>(std::min<LONGLONG>(pullBufferSize, fileSize - position))));
    }
    events.push_back(PullEvent{PullEvent::EndOfStream});
    return events;
}

class PullPinFixture : public ::testing::TestWithParam<BOOL> {
protected:
    void SetUp() override {
        // A file per test: ctest runs the cases as parallel processes.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string fileName = std::string(test->test_suite_name()) + "." + test->name() + ".bin";
        for (char& character : fileName) {
            character = character == '/' ? '_' : character;
        }
        Path = WritePatternFile(fileName.c_str(), fileSize);
        const std::string& path = Path;
        HRESULT hr = S_OK;
        Source = new CFileSource(nullptr, &hr);
        Source->NonDelegatingAddRef();
        ASSERT_EQ(hr, S_OK);
        std::u16string name(path.begin(), path.end());
        ASSERT_EQ(Source->Load(reinterpret_cast<LPCOLESTR>(name.c_str()), nullptr), S_OK);
        ASSERT_EQ(Puller.Connect(static_cast<IPin*>(Source->GetPin(0)), nullptr, GetParam()), S_OK);
    }
    void TearDown() override {
        Puller.Inactive();
        Puller.ReleaseKept();
        // Every request came back and was released, whatever ended the pass.
        LONG free = -1;
        ALLOCATOR_PROPERTIES properties = {};
        ASSERT_NE(Puller.GetAllocator(), nullptr);
        Puller.GetAllocator()->GetProperties(&properties);
        dynamic_cast<CBaseAllocator*>(Puller.GetAllocator())->GetFreeCount(&free);
        EXPECT_EQ(free, properties.cBuffers);
        Puller.Disconnect();
        Source->NonDelegatingRelease();
        std::remove(Path.c_str());
    }

    std::string Path;

    CFileSource* Source = nullptr;
    RecordingPullPin Puller;
};

TEST_P(PullPinFixture, ReadsTheFileInOrderThenEndOfStream) {
    REFERENCE_TIME duration = 0;
    ASSERT_EQ(Puller.Duration(&duration), S_OK);
    EXPECT_EQ(duration, fileSize * UNITS);
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    EXPECT_EQ(Puller.Recorded(), WholeFile(0));
}

TEST_P(PullPinFixture, SeekBeforeActiveReadsOnlyTheRange) {
    constexpr LONGLONG start = 100000;
    constexpr LONGLONG stop = 200000;
    ASSERT_EQ(Puller.Seek(start * UNITS, stop * UNITS), S_OK);
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    EXPECT_EQ(Puller.Recorded(), (std::vector<PullEvent>{SampleEvent(start, pullBufferSize),
                                                        SampleEvent(start + pullBufferSize,
                                                                    static_cast<LONG>(stop - start - pullBufferSize)),
                                                        PullEvent{PullEvent::EndOfStream}}));
}

// At the end of a range the receiver may have reading go on over another,
// earlier one, with no flush between: one stream of both ranges, each ended
// by its end of stream. Outside a pass there is nothing to go on with.
TEST_P(PullPinFixture, EndOfStreamCanGoOnWithAnotherRange) {
    EXPECT_EQ(Puller.ContinueAt(0, UNITS), E_UNEXPECTED);
    constexpr LONGLONG start = 100000, stop = 200000, nextStart = 20000, nextStop = 60000;
    ASSERT_EQ(Puller.Seek(start * UNITS, stop * UNITS), S_OK);
    Puller.ContinueFrom = nextStart;
    Puller.ContinueTo = nextStop;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    EXPECT_EQ(Puller.ContinueResult, S_OK);
    std::vector<PullEvent> expected;
    for (const auto& range : {std::make_pair(start, stop), std::make_pair(nextStart, nextStop)}) {
        for (LONGLONG position = range.first; position < range.second; position += pullBufferSize)
            expected.push_back(SampleEvent(position, static_cast<LONG>(std::min<LONGLONG>(pullBufferSize, range.second - position))));
        expected.push_back(PullEvent{PullEvent::EndOfStream});
    }
    EXPECT_EQ(Puller.Recorded(), expected);
}

// Receive may move the next request further on, so that what it has no use
// for is never read; a jump past the end ends the pass.
TEST_P(PullPinFixture, ReceiveCanJumpOverTheBytesAhead) {
    constexpr LONGLONG skip = 3 * pullBufferSize + 123;
    Puller.SkipAfterSample = 1;
    Puller.SkipBytes = skip;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    EXPECT_EQ(Puller.Skipped, skip);  // the file source reads at any byte
    std::vector<PullEvent> expected = WholeFile(pullBufferSize + skip);
    expected.insert(expected.begin(), SampleEvent(0, pullBufferSize));
    EXPECT_EQ(Puller.Recorded(), expected);
}

// Read ahead, the bytes of a short skip are already requested: they are
// read and handed over, and the receiver steps over them itself.
TEST_P(PullPinFixture, ASkipShortOfWhatIsRequestedIsReadAllTheSame) {
    constexpr LONGLONG skip = 100;
    Puller.SkipAfterSample = 1;
    Puller.SkipBytes = skip;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    const bool ahead = !GetParam();
    EXPECT_EQ(Puller.Skipped, ahead ? 0 : skip);
    std::vector<PullEvent> expected = WholeFile(ahead ? 0 : pullBufferSize + skip);
    if (!ahead) {
        expected.insert(expected.begin(), SampleEvent(0, pullBufferSize));
    }
    EXPECT_EQ(Puller.Recorded(), expected);
}

TEST_P(PullPinFixture, AJumpPastTheEndEndsThePass) {
    Puller.SkipAfterSample = 1;
    Puller.SkipBytes = 10 * fileSize;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    EXPECT_EQ(Puller.Recorded(), (std::vector<PullEvent>{SampleEvent(0, pullBufferSize), PullEvent{PullEvent::EndOfStream}}));
}

TEST_P(PullPinFixture, AFailedReceiveGoesToOnErrorAndEndsThePass) {
    Puller.FailAtSample = 2;
    Puller.FailWith = E_OUTOFMEMORY;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    EXPECT_EQ(Puller.Recorded(), (std::vector<PullEvent>{SampleEvent(0, pullBufferSize),
                                                        SampleEvent(pullBufferSize, pullBufferSize),
                                                        ErrorEvent(E_OUTOFMEMORY)}));
}

TEST_P(PullPinFixture, ASuccessOtherThanOkEndsThePassQuietly) {
    Puller.FailAtSample = 1;
    Puller.FailWith = S_FALSE;  // downstream wants no more
    ASSERT_EQ(Puller.Active(), S_OK);
    // Nothing signals a quiet end: stopping waits for the worker, after which the record is final.
    ASSERT_TRUE(Puller.WaitInReceive());
    Puller.Inactive();
    EXPECT_EQ(Puller.Recorded(), (std::vector<PullEvent>{SampleEvent(0, pullBufferSize)}));
}

TEST_P(PullPinFixture, SeekWhileRunningFlushesThenRestartsAtTheNewPosition) {
    constexpr LONGLONG newStart = 3 * pullBufferSize + 17;
    Puller.HoldFirstUntilFlush = true;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.WaitInReceive());  // the worker is held inside Receive
    ASSERT_EQ(Puller.Seek(newStart * UNITS, fileSize * UNITS), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    std::vector<PullEvent> expected = {SampleEvent(0, pullBufferSize), PullEvent{PullEvent::BeginFlush},
                                       PullEvent{PullEvent::EndFlush}};
    for (const PullEvent& event : WholeFile(newStart)) {
        expected.push_back(event);
    }
    EXPECT_EQ(Puller.Recorded(), expected);
}

TEST_P(PullPinFixture, StopWhileWaitingForABufferIsNoError) {
    Puller.KeepSamples = true;  // the allocator's three buffers stay out: the fourth GetBuffer waits
    ASSERT_EQ(Puller.Active(), S_OK);
    for (int received = 0; received < 3; ++received) {
        ASSERT_TRUE(Puller.WaitInReceive());
    }
    Puller.Inactive();  // decommits: the waiting GetBuffer fails, which is the stop, not an error
    std::vector<PullEvent> recorded = Puller.Recorded();
    EXPECT_EQ(recorded, (std::vector<PullEvent>{SampleEvent(0, pullBufferSize), SampleEvent(pullBufferSize, pullBufferSize),
                                                SampleEvent(2 * pullBufferSize, pullBufferSize)}));
}

// A receiver that gives its samples back only once it hears that the worker
// waits (a filter sending what it batched) gets the whole file: the worker
// tells it before it waits for a free buffer, not only for a read.
TEST_P(PullPinFixture, TheReceiverHearsBeforeTheWorkerWaitsForAFreeBuffer) {
    Puller.KeepSamples = true;
    Puller.ReleaseKeptOnReadWait = true;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    EXPECT_EQ(Puller.Recorded(), WholeFile(0));
    EXPECT_GE(Puller.ReadWaits.load(), 1);
}

TEST_P(PullPinFixture, RestartAfterInactiveReadsFromTheStartAgain) {
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    Puller.Inactive();
    Puller.Finished.Reset();
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.Finished.Wait(watchdogMilliseconds));
    std::vector<PullEvent> expected = WholeFile(0);
    std::vector<PullEvent> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(Puller.Recorded(), twice);
}

INSTANTIATE_TEST_SUITE_P(SyncAndAsync, PullPinFixture, ::testing::Values(TRUE, FALSE),
                         [](const ::testing::TestParamInfo<BOOL>& info) {
                             return std::string(info.param ? "SyncReadAligned" : "RequestWaitForNext");
                         });

// A reader over the pattern whose reads fail from a chosen byte on, and
// whose requests can complete newest first, as nothing promises they
// complete in the order made. It counts what it holds, to see that every
// request came back.
class ScriptedReader : public CUnknown, public IAsyncReader {
public:
    ScriptedReader(LONGLONG failFrom, bool newestFirst)
        : CUnknown(NAME("Scripted reader"), nullptr), FailFrom(failFrom), NewestFirst(newestFirst) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAsyncReader) {
            return GetInterface(static_cast<IAsyncReader*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) override {
        HRESULT hr = CreateMemoryAllocator(actual);
        if (FAILED(hr)) {
            return hr;
        }
        ALLOCATOR_PROPERTIES request = *properties;
        request.cbAlign = 1;
        ALLOCATOR_PROPERTIES result = {};
        return (*actual)->SetProperties(&request, &result);
    }
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override {
        std::unique_lock<std::mutex> lock(Lock);
        if (Flushing) {
            return VFW_E_WRONG_STATE;
        }
        Queued.push_back({sample, user});
        MostOutstanding = std::max(MostOutstanding, Queued.size());
        Changed.notify_all();
        return S_OK;
    }
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait_for(lock, std::chrono::milliseconds(timeout == 0 ? 0 : watchdogMilliseconds),
                         [&] { return Flushing || (!Queued.empty() && CompletionsLeft > 0); });
        if (!Flushing && CompletionsLeft == 0) {
            return VFW_E_TIMEOUT;
        }
        *sample = nullptr;
        *user = 0;
        if (Queued.empty()) {
            return Flushing ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
        }
        auto taken = NewestFirst && Queued.size() >= 2 ? Queued.end() - 1 : Queued.begin();
        OutOfOrder += taken != Queued.begin() ? 1 : 0;
        *sample = taken->first;
        *user = taken->second;
        Queued.erase(taken);
        --CompletionsLeft;
        if (Flushing) {
            return VFW_E_WRONG_STATE;
        }
        lock.unlock();
        return SyncReadAligned(*sample);
    }
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        sample->GetTime(&start, &stop);
        if (start / UNITS >= FailFrom) {
            return E_FAIL;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (LONGLONG position = start / UNITS; position < stop / UNITS; ++position) {
            data[position - start / UNITS] = PatternAt(position);
        }
        sample->SetActualDataLength(static_cast<LONG>((stop - start) / UNITS));
        return S_OK;
    }
    STDMETHODIMP SyncRead(LONGLONG, LONG, BYTE*) override { return E_NOTIMPL; }
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
        *total = *available = fileSize;
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        std::lock_guard<std::mutex> lock(Lock);
        Flushing = true;
        if (DropOnFlush) {
            Queued.clear();  // given up, never handed back
        }
        Changed.notify_all();
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        std::lock_guard<std::mutex> lock(Lock);
        Flushing = false;
        CompletionsLeft = SIZE_MAX;
        return S_OK;
    }
    void HoldCompletionsAfter(size_t count) {
        std::lock_guard<std::mutex> lock(Lock);
        CompletionsLeft = count;
    }
    void ReleaseCompletions() {
        std::lock_guard<std::mutex> lock(Lock);
        CompletionsLeft = SIZE_MAX;
        Changed.notify_all();
    }

    size_t Outstanding() {
        std::lock_guard<std::mutex> lock(Lock);
        return Queued.size();
    }
    size_t MostOutstanding = 0;
    size_t OutOfOrder = 0;  // completions handed out before an older request
    // A flush gives up what is queued: WaitForNext hands none of it back.
    bool DropOnFlush = false;

private:
    LONGLONG FailFrom;
    bool NewestFirst;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> Queued;
    bool Flushing = false;
    size_t CompletionsLeft = SIZE_MAX;  // until the next EndFlush
};

class PullPinReadFailure : public ::testing::TestWithParam<BOOL> {};

TEST_P(PullPinReadFailure, AFailedReadGoesToOnErrorWithoutEndOfStream) {
    auto* reader = new ScriptedReader(2 * pullBufferSize, false);
    reader->NonDelegatingAddRef();
    {
        RecordingPullPin puller;
        ASSERT_EQ(puller.Connect(static_cast<IAsyncReader*>(reader), nullptr, GetParam()), S_OK);
        ASSERT_EQ(puller.Active(), S_OK);
        ASSERT_TRUE(puller.Finished.Wait(watchdogMilliseconds));
        puller.Inactive();
        EXPECT_EQ(puller.Recorded(), (std::vector<PullEvent>{SampleEvent(0, pullBufferSize),
                                                            SampleEvent(pullBufferSize, pullBufferSize),
                                                            ErrorEvent(E_FAIL)}));
        EXPECT_EQ(reader->Outstanding(), 0u);
    }
    reader->NonDelegatingRelease();
}

INSTANTIATE_TEST_SUITE_P(SyncAndAsync, PullPinReadFailure, ::testing::Values(TRUE, FALSE),
                         [](const ::testing::TestParamInfo<BOOL>& info) {
                             return std::string(info.param ? "SyncReadAligned" : "RequestWaitForNext");
                         });

// Requests that complete newest first still reach Receive in file order,
// each with its own bytes, and more than one was outstanding at a time.
TEST(PullPinReadAhead, SamplesCompletingOutOfOrderAreHeldUntilTheirTurn) {
    auto* reader = new ScriptedReader(fileSize, true);
    reader->NonDelegatingAddRef();
    {
        RecordingPullPin puller;
        ASSERT_EQ(puller.Connect(static_cast<IAsyncReader*>(reader), nullptr, FALSE), S_OK);
        ASSERT_EQ(puller.Active(), S_OK);
        ASSERT_TRUE(puller.Finished.Wait(watchdogMilliseconds));
        puller.Inactive();
        EXPECT_EQ(puller.Recorded(), WholeFile(0));
        EXPECT_GT(reader->MostOutstanding, 1u);
        EXPECT_GT(reader->OutOfOrder, 0u);
        EXPECT_EQ(reader->Outstanding(), 0u);
    }
    reader->NonDelegatingRelease();
}

// The receiver hears that the worker waits for a read, before it waits,
// and only then: a reader whose requests are done is never waited for.
TEST(PullPinReadAhead, TheReceiverHearsWhenTheWorkerMustWaitForARead) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "completions held" : "completions at once");
        auto* reader = new ScriptedReader(fileSize, false);
        reader->NonDelegatingAddRef();
        if (held) reader->HoldCompletionsAfter(2);
        {
            RecordingPullPin puller;
            ASSERT_EQ(puller.Connect(static_cast<IAsyncReader*>(reader), nullptr, FALSE), S_OK);
            ASSERT_EQ(puller.Active(), S_OK);
            if (held) {
                for (DWORD waited = 0; waited < watchdogMilliseconds && puller.ReadWaits.load() == 0; ++waited) {
                    Sleep(1);
                }
                EXPECT_EQ(puller.ReadWaits.load(), 1);
                reader->ReleaseCompletions();
            }
            ASSERT_TRUE(puller.Finished.Wait(watchdogMilliseconds));
            puller.Inactive();
            EXPECT_EQ(puller.Recorded(), WholeFile(0));
            if (!held) {
                EXPECT_EQ(puller.ReadWaits.load(), 0);
            }
        }
        reader->NonDelegatingRelease();
    }
}

// A seek while requests are outstanding at a reader that gives them up in
// the flush without handing them back: the pin releases them itself, so that
// no sample is lost to the allocator, reports no error, and reads on.
TEST(PullPinReadAhead, RequestsAReaderGivesUpInAFlushComeBackToTheAllocator) {
    auto* reader = new ScriptedReader(fileSize, false);
    reader->NonDelegatingAddRef();
    reader->DropOnFlush = true;
    reader->HoldCompletionsAfter(1);  // the rest stay outstanding until the flush
    {
        RecordingPullPin puller;
        puller.HoldFirstUntilFlush = true;
        ASSERT_EQ(puller.Connect(static_cast<IAsyncReader*>(reader), nullptr, FALSE), S_OK);
        ASSERT_EQ(puller.Active(), S_OK);
        ASSERT_TRUE(puller.WaitInReceive());
        constexpr LONGLONG newStart = 2 * pullBufferSize;
        ASSERT_EQ(puller.Seek(newStart * UNITS, fileSize * UNITS), S_OK);
        ASSERT_TRUE(puller.Finished.Wait(watchdogMilliseconds));
        puller.Inactive();
        std::vector<PullEvent> expected = {SampleEvent(0, pullBufferSize), PullEvent{PullEvent::BeginFlush},
                                           PullEvent{PullEvent::EndFlush}};
        for (const PullEvent& event : WholeFile(newStart)) {
            expected.push_back(event);
        }
        EXPECT_EQ(puller.Recorded(), expected);
        EXPECT_GT(reader->MostOutstanding, 1u);
        LONG free = -1;
        ALLOCATOR_PROPERTIES properties = {};
        puller.GetAllocator()->GetProperties(&properties);
        dynamic_cast<CBaseAllocator*>(puller.GetAllocator())->GetFreeCount(&free);
        EXPECT_EQ(free, properties.cBuffers);
    }
    reader->NonDelegatingRelease();
}

}  // namespace
}  // namespace QuorTest
