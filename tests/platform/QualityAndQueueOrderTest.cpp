// Quality messages: an input pin takes none itself and passes them to the
// quality sink or upstream; a plain pin refuses them. And the output queue:
// a new segment or the end of stream reaches the downstream pin only after
// every sample queued before it, whether the queue has a thread or not, and
// one send for several queues sends every queue's batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CAMEvent.h"
#include "CAutoLock.h"
#include "CMemAllocator.h"
#include "COutputQueue.h"
#include "CSinkFilter.h"
#include "ComPtr.h"
#include "TestPushSource.h"

namespace QuorTest {
namespace {

// A bound on waits for another thread, so that a fault fails the test
// rather than hanging it.
constexpr DWORD WaitBoundMs = 10000;

// The four numbers all differ, so a field that is lost or swapped on the way shows up in the text
// Describe makes.
const Quality FamineMessage = {Famine, 800, 40000, 1234567};

// Turns a message into text that can be compared whole. The sender is reduced to whether it is the
// expected filter, since its address changes from run to run: FamineMessage sent by that filter
// reads "from the filter 0 800 40000 1234567", Famine being the first enumerator.
std::string Describe(IBaseFilter* sender, const Quality& q, IBaseFilter* expectedSender) {
    return std::string(sender == expectedSender ? "from the filter" : "from elsewhere") + " " +
           std::to_string(static_cast<int>(q.Type)) + " " + std::to_string(q.Proportion) + " " + std::to_string(q.Late) +
           " " + std::to_string(q.TimeStamp);
}

// An upstream output pin that takes quality messages (or does not offer
// IQualityControl at all) and answers as told.
class QualityOutputPin : public TestOutputPin {
public:
    using TestOutputPin::TestOutputPin;
    // Refusing at QueryInterface makes the pin look, to whoever asks, like one that lacks the
    // interface, although the class still implements it. The out pointer is nulled because COM
    // callers expect that on failure.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IQualityControl && !OffersQualityControl) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return TestOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    // Records before answering, so a message that gets a failure code in reply still counts as
    // received; the E_FAIL case relies on this.
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override {
        Received.push_back(Describe(pSelf, q, ExpectedSender));
        return Answer;
    }
    bool OffersQualityControl = true;
    HRESULT Answer = S_OK;
    IBaseFilter* ExpectedSender = nullptr;
    std::vector<std::string> Received;
};

class QualitySource : public CBaseFilter {
public:
    explicit QualitySource(HRESULT* result)
        : CBaseFilter(NAME("Quality source"), nullptr, &m_Lock, GUID_NULL, result), m_Pin(this, &m_Lock, result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    QualityOutputPin* Pin() { return &m_Pin; }

private:
    // Declared ahead of m_Pin, which is given its address: members are built in this order and
    // destroyed in reverse, so the lock outlasts the pin.
    CCritSec m_Lock;
    QualityOutputPin m_Pin;
};

// An external quality manager.
class QualityManager : public IQualityControl {
public:
    // Hands out the pointer without AddRef, which would change nothing here as the counts are
    // constant.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_IQualityControl) ? static_cast<IQualityControl*>(this) : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    // The object is a member of the fixture, which decides how long it lives, so a reference count
    // must never delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override {
        Received.push_back(Describe(pSelf, q, ExpectedSender));
        return Answer;
    }
    STDMETHODIMP SetSink(IQualityControl*) override { return E_NOTIMPL; }
    // Unlike any upstream answer in the cases below (S_OK, E_FAIL), so the value PassNotify
    // returns also tells who took the message.
    HRESULT Answer = S_FALSE;
    IBaseFilter* ExpectedSender = nullptr;
    std::vector<std::string> Received;
};

class QualityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Source = new QualitySource(&Result);
        Source->NonDelegatingAddRef();
        Sink = new CSinkFilter(nullptr, &Result);
        Sink->NonDelegatingAddRef();
        ASSERT_EQ(Result, S_OK);
        Source->Pin()->ExpectedSender = Sink;
        Manager.ExpectedSender = Sink;
    }
    // Also runs after a test that stopped at a failed ASSERT or left its pins joined. Both ends
    // are disconnected, each pin giving up its own side, before the filters that contain the pins
    // are released.
    void TearDown() override {
        Sink->InputPin()->SetSink(nullptr);
        Source->Pin()->DisconnectInternal();
        Sink->InputPin()->DisconnectInternal();
        Source->NonDelegatingRelease();
        Sink->NonDelegatingRelease();
    }

    HRESULT Result = S_OK;
    QualitySource* Source = nullptr;
    CSinkFilter* Sink = nullptr;
    QualityManager Manager;
};

// One row of the test: the first group of fields sets up the connection, the upstream pin and the
// sink; Expected and the two Receives flags say what PassNotify returns and which recorder gets
// the message.
struct PassNotifyCase {
    const char* Name;
    bool Connected;
    bool UpstreamOffersQualityControl;
    HRESULT UpstreamAnswer;
    bool ManagerSet;
    HRESULT Expected;
    bool UpstreamReceives;
    bool ManagerReceives;
};

TEST_F(QualityFixture, PassNotifyPrefersTheSinkThenTheUpstreamPin) {
    // Naming Sink as both sender and expected sender yields "from the filter", so PassNotify has
    // to report the filter that owns the input pin as the sender.
    const std::string message = Describe(Sink, FamineMessage, Sink);
    const PassNotifyCase cases[] = {
        {"upstream takes it", true, true, S_OK, false, S_OK, true, false},
        {"upstream's failure is returned", true, true, E_FAIL, false, E_FAIL, true, false},
        {"upstream has no IQualityControl", true, false, S_OK, false, VFW_E_NOT_FOUND, false, false},
        {"not connected", false, true, S_OK, false, VFW_E_NOT_FOUND, false, false},
        {"the sink before upstream", true, true, S_OK, true, S_FALSE, false, true},
        {"the sink while not connected", false, true, S_OK, true, S_FALSE, false, true},
    };
    for (const PassNotifyCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // The pins and the manager are shared by all the cases, so records and settings are
        // renewed for each one.
        Source->Pin()->Received.clear();
        Manager.Received.clear();
        Source->Pin()->OffersQualityControl = test.UpstreamOffersQualityControl;
        Source->Pin()->Answer = test.UpstreamAnswer;
        EXPECT_EQ(Sink->InputPin()->SetSink(test.ManagerSet ? &Manager : nullptr), S_OK);
        if (test.Connected) {
            ASSERT_EQ(Source->Pin()->Connect(Sink->InputPin(), nullptr), S_OK);
        }
        // A copy that can be modified, as PassNotify takes its argument by non-const reference and
        // FamineMessage is const.
        Quality q = FamineMessage;
        EXPECT_EQ(Sink->InputPin()->PassNotify(q), test.Expected);
        // Whole lists are compared, so a message delivered twice, or to both receivers, fails as
        // surely as one that is missing.
        EXPECT_EQ(Source->Pin()->Received, test.UpstreamReceives ? std::vector<std::string>{message} : std::vector<std::string>{});
        EXPECT_EQ(Manager.Received, test.ManagerReceives ? std::vector<std::string>{message} : std::vector<std::string>{});
        // The next case may connect the same two pins again, which needs both ends free.
        Source->Pin()->DisconnectInternal();
        Sink->InputPin()->DisconnectInternal();
    }
}

TEST_F(QualityFixture, AnInputPinTakesNoMessageAndAPlainPinRefusesThem) {
    ASSERT_EQ(Source->Pin()->Connect(Sink->InputPin(), nullptr), S_OK);
    ComPtr<IQualityControl> inputQuality;
    ASSERT_EQ(Sink->InputPin()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(inputQuality.GetAddressOf())), S_OK);
    // S_OK here means only that the call was accepted: unlike PassNotify, Notify on the input pin
    // forwards nothing, even with a willing upstream pin connected.
    EXPECT_EQ(inputQuality->Notify(Source, FamineMessage), S_OK);
    EXPECT_TRUE(Source->Pin()->Received.empty());  // nothing went upstream

    auto* plain = new TestPushSource(&Result);
    plain->NonDelegatingAddRef();
    ComPtr<IQualityControl> outputQuality;
    ASSERT_EQ(plain->Pin()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(outputQuality.GetAddressOf())), S_OK);
    EXPECT_EQ(outputQuality->Notify(Sink, FamineMessage), E_NOTIMPL);
    // Gives up the interface on the pin before the release of the filter that contains it.
    outputQuality.Reset();
    plain->NonDelegatingRelease();
}

// A downstream pin that writes what arrives as one line each: "segment
// <start>", the first payload byte of a sample, or "end"; it signals Ended
// at end of stream. It can refuse: every sample from the payload byte
// RefuseFrom on with RefuseWith (unrecorded), and every ReceiveMultiple of
// more than one sample with BatchAnswer, none processed.
class OrderRecordingPin : public CBaseInputPin {
public:
    OrderRecordingPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result)
        : CBaseInputPin(NAME("Order recorder"), filter, lock, result, QUOR_WIDE("In")) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (RefuseFrom != 0 && data[0] >= RefuseFrom) return RefuseWith;
        Add(std::to_string(data[0]));
        return S_OK;
    }
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override {
        if (count > 1 && BatchAnswer != S_OK) {
            *processed = 0;
            return BatchAnswer;
        }
        return CBaseInputPin::ReceiveMultiple(samples, count, processed);
    }
    BYTE RefuseFrom = 0;
    HRESULT RefuseWith = S_OK;
    HRESULT BatchAnswer = S_OK;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) override {
        Add("segment " + std::to_string(start));
        return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
        Add("end");
        Ended.Set();
        return S_OK;
    }
    std::vector<std::string> Arrived() {
        CAutoLock lock(&m_Record);
        return m_Arrived;
    }
    CAMEvent Ended;

private:
    void Add(std::string line) {
        CAutoLock lock(&m_Record);
        m_Arrived.push_back(std::move(line));
    }
    // Separate from the filter's lock and guards only m_Arrived, which the delivering thread
    // writes and the test reads.
    CCritSec m_Record;
    std::vector<std::string> m_Arrived;
};

class OrderRecorder : public CBaseFilter {
public:
    explicit OrderRecorder(HRESULT* result)
        : CBaseFilter(NAME("Order recorder"), nullptr, &m_Lock, GUID_NULL, result), m_Pin(this, &m_Lock, result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    OrderRecordingPin* Pin() { return &m_Pin; }

private:
    CCritSec m_Lock;
    OrderRecordingPin m_Pin;
};

struct QueueOrderCase {
    const char* Name;
    BOOL Queued;
    LONG BatchSize;
    BOOL ExactBatch;
};

TEST(OutputQueueOrderTest, SegmentsAndEndOfStreamFollowTheSamplesQueuedBeforeThem) {
    // A batch of 3 that must be full holds back the samples before each
    // segment; only the segment itself can send them.
    const QueueOrderCase cases[] = {
        {"own thread, one at a time", TRUE, 1, FALSE},
        {"own thread, exact batches", TRUE, 3, TRUE},
        {"own thread, batches of what is there", TRUE, 3, FALSE},
        {"caller's thread, one at a time", FALSE, 1, FALSE},
        {"caller's thread, exact batches", FALSE, 3, TRUE},
    };
    // With exact batches of 3, samples 1 and 2 fill two places until segment 5000 pushes them out;
    // 3 and 4 again fill only two, and the end of stream has to send them.
    const std::vector<std::string> expected = {"segment 0", "1", "2", "segment 5000", "3", "4", "end"};
    for (const QueueOrderCase& test : cases) {
        SCOPED_TRACE(test.Name);
        HRESULT hr = S_OK;
        auto* recorder = new OrderRecorder(&hr);
        recorder->NonDelegatingAddRef();
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(CreateMemoryAllocator(allocator.GetAddressOf()), S_OK);
        // Eight buffers of 16 bytes for the four samples of a case, so GetBuffer finds a free one
        // even if the queue is still holding all the others.
        ALLOCATOR_PROPERTIES request = {8, 16, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        // The reference GetBuffer returns passes to the queue along with the sample, so the test
        // itself releases none.
        auto sample = [&](BYTE tag) {
            IMediaSample* made = nullptr;
            EXPECT_EQ(allocator->GetBuffer(&made, nullptr, nullptr, 0), S_OK);
            BYTE* data = nullptr;
            made->GetPointer(&data);
            data[0] = tag;
            made->SetActualDataLength(1);
            return made;
        };

        // The FALSE after the result turns off the automatic choice of a thread, leaving it to
        // test.Queued; IsQueued then confirms it.
        auto* queue = new COutputQueue(recorder->Pin(), &hr, FALSE, test.Queued, test.BatchSize, test.ExactBatch);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(queue->IsQueued(), test.Queued);
        queue->NewSegment(0, 10000, 1.0);
        EXPECT_EQ(queue->Receive(sample(1)), S_OK);
        EXPECT_EQ(queue->Receive(sample(2)), S_OK);
        queue->NewSegment(5000, 10000, 1.0);
        IMediaSample* pair[2] = {sample(3), sample(4)};
        LONG processed = 0;
        EXPECT_EQ(queue->ReceiveMultiple(pair, 2, &processed), S_OK);
        EXPECT_EQ(processed, 2);
        queue->EOS();
        // Without a thread the end has arrived by the time EOS returns and this passes at once;
        // with one, the wait lets the worker catch up before the list is read.
        EXPECT_TRUE(recorder->Pin()->Ended.Wait(WaitBoundMs));
        EXPECT_EQ(recorder->Pin()->Arrived(), expected);
        // Deleted first, while the pin it delivers to and the allocator of its samples still
        // exist; this also ends its thread, if it has one.
        delete queue;
        // A sample the queue kept would outlive the allocator: a leak under the sanitizer.
        EXPECT_EQ(allocator->Decommit(), S_OK);
        allocator.Reset();
        recorder->NonDelegatingRelease();
    }
}

// IMemInputPin's rule: after S_FALSE or an error from Receive nothing more
// is sent until a flush, and no end of stream (a refused stream must not look
// complete). A pin that refuses a batch but takes its samples one at a time
// gets them all, and the end.
TEST(OutputQueueOrderTest, NoEndOfStreamFollowsARefusalAndABatchRefusedWholeGoesSampleBySample) {
    const struct {
        const char* Name;
        BOOL Queued;
        BYTE RefuseFrom;
        HRESULT RefuseWith;
        HRESULT BatchAnswer;
        std::vector<std::string> Expected;
    } cases[] = {
        {"own thread, refused with S_FALSE", TRUE, 3, S_FALSE, S_OK, {"1", "2"}},
        {"own thread, failed", TRUE, 3, E_FAIL, S_OK, {"1", "2"}},
        {"own thread, stopped downstream", TRUE, 1, VFW_E_WRONG_STATE, S_OK, {}},
        {"caller's thread, refused with S_FALSE", FALSE, 2, S_FALSE, S_OK, {"1"}},
        {"own thread, batches refused whole", TRUE, 0, S_OK, S_FALSE, {"1", "2", "3", "4", "end"}},
        {"caller's thread, batches refused whole", FALSE, 0, S_OK, S_FALSE, {"1", "2", "3", "4", "end"}},
        {"batches refused whole, then a sample", TRUE, 3, S_FALSE, S_FALSE, {"1", "2"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        HRESULT hr = S_OK;
        auto* recorder = new OrderRecorder(&hr);
        recorder->NonDelegatingAddRef();
        recorder->Pin()->RefuseFrom = test.RefuseFrom;
        recorder->Pin()->RefuseWith = test.RefuseWith;
        recorder->Pin()->BatchAnswer = test.BatchAnswer;
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(CreateMemoryAllocator(allocator.GetAddressOf()), S_OK);
        ALLOCATOR_PROPERTIES request = {8, 16, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        IMediaSample* samples[4] = {};
        for (BYTE tag = 1; tag <= 4; ++tag) {
            ASSERT_EQ(allocator->GetBuffer(&samples[tag - 1], nullptr, nullptr, 0), S_OK);
            BYTE* data = nullptr;
            samples[tag - 1]->GetPointer(&data);
            data[0] = tag;
            samples[tag - 1]->SetActualDataLength(1);
        }
        // Exact batches of 4: the four go downstream in one ReceiveMultiple.
        auto* queue = new COutputQueue(recorder->Pin(), &hr, FALSE, test.Queued, 4, TRUE);
        ASSERT_EQ(hr, S_OK);
        LONG processed = 0;
        queue->ReceiveMultiple(samples, 4, &processed);
        queue->EOS();
        // The end of stream, once taken off the queue, is sent or dropped at once.
        for (DWORD waited = 0; !queue->IsIdle() && waited < WaitBoundMs; ++waited) Sleep(1);
        EXPECT_TRUE(queue->IsIdle());
        if (test.Expected.empty() || test.Expected.back() != "end") {
            // A later sample is refused with what the queue kept, unsent.
            IMediaSample* later = nullptr;
            ASSERT_EQ(allocator->GetBuffer(&later, nullptr, nullptr, 0), S_OK);
            EXPECT_EQ(queue->Receive(later), test.RefuseWith);
        }
        delete queue;
        EXPECT_EQ(recorder->Pin()->Arrived(), test.Expected);
        EXPECT_EQ(allocator->Decommit(), S_OK);
        allocator.Reset();
        recorder->NonDelegatingRelease();
    }
}

// One SendAnyway for several queues wakes only the first thread that
// sleeps, and that thread wakes the others as it wakes: every queue's batch
// must arrive whichever queue is deleted right after the call (its thread
// may not have looked yet, or may already have woken the others).
TEST(OutputQueueOrderTest, OneSendForSeveralQueuesSendsEveryBatchWhicheverQueueGoesAtOnce) {
    constexpr int kQueues = 3;
    const struct {
        const char* Name;
        int Deleted;     // the queue deleted right after the send, or -1
        BOOL LastQueued; // the last queue's own thread, or the caller's
    } cases[] = {
        {"every queue kept", -1, TRUE},
        {"the first deleted at once", 0, TRUE},
        {"a later one deleted at once", 1, TRUE},
        {"the last on the caller's thread", -1, FALSE},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        HRESULT hr = S_OK;
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(CreateMemoryAllocator(allocator.GetAddressOf()), S_OK);
        ALLOCATOR_PROPERTIES request = {2 * kQueues, 16, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        OrderRecorder* recorders[kQueues] = {};
        COutputQueue* queues[kQueues] = {};
        CAMEvent taken[kQueues];
        for (int index = 0; index < kQueues; ++index) {
            recorders[index] = new OrderRecorder(&hr);
            recorders[index]->NonDelegatingAddRef();
            const BOOL queued = index == kQueues - 1 ? test.LastQueued : TRUE;
            // Exact batches of 4: the two samples wait for the send.
            queues[index] = new COutputQueue(recorders[index]->Pin(), &hr, FALSE, queued, 4, TRUE);
            ASSERT_EQ(hr, S_OK);
            // A segment first, which wakes the thread: once it has taken it
            // the thread sleeps (a moment later), and the samples that
            // follow, short of a batch, leave it asleep until the send.
            queues[index]->SetPopEvent(taken[index]);
            queues[index]->NewSegment(0, 10000, 1.0);
            if (queued) {
                EXPECT_TRUE(taken[index].Wait(WaitBoundMs));
            }
            for (BYTE tag = 1; tag <= 2; ++tag) {
                IMediaSample* sample = nullptr;
                ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
                BYTE* data = nullptr;
                sample->GetPointer(&data);
                data[0] = static_cast<BYTE>(10 * index + tag);
                sample->SetActualDataLength(1);
                EXPECT_EQ(queues[index]->Receive(sample), S_OK);
            }
        }
        Sleep(20);
        COutputQueue::SendAnyway(queues, kQueues);
        if (test.Deleted >= 0) {
            delete queues[test.Deleted];
            queues[test.Deleted] = nullptr;
        }
        for (int index = 0; index < kQueues; ++index) {
            if (index == test.Deleted) continue;  // its batch may have gone with it
            const std::vector<std::string> expected = {"segment 0", std::to_string(10 * index + 1),
                                                       std::to_string(10 * index + 2)};
            for (DWORD waited = 0; recorders[index]->Pin()->Arrived() != expected && waited < WaitBoundMs; ++waited) {
                Sleep(1);
            }
            EXPECT_EQ(recorders[index]->Pin()->Arrived(), expected) << "queue " << index;
        }
        for (int index = 0; index < kQueues; ++index) {
            delete queues[index];
            recorders[index]->NonDelegatingRelease();
        }
        EXPECT_EQ(allocator->Decommit(), S_OK);
    }
}

}  // namespace
}  // namespace QuorTest
