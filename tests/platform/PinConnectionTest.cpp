// Connection negotiation, media-type enumeration and the output queue
// between a test push source and the host's recording sink.
#include <gtest/gtest.h>

#include <chrono>

#include "CAMEvent.h"
#include "COutputQueue.h"
#include "CSinkFilter.h"
#include "ComPtr.h"
#include "TestPushSource.h"

namespace QuorTest {
namespace {

// Each test starts with a new, unconnected source and sink that it must connect itself. Samples
// come from the source pin's allocator and travel to the sink either through the pin's Deliver or
// through a COutputQueue that feeds the sink's input pin. The order matters: connect to settle
// type and allocator, pause the source to commit the allocator, then pause the sink so that it
// accepts data. Results are judged by return codes and by the events and byte count the sink has
// recorded.
class PushFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Source = new TestPushSource(&Result);
        // The fixture keeps raw pointers, so it takes one reference on each filter and gives it
        // back in TearDown.
        Source->NonDelegatingAddRef();
        Sink = new CSinkFilter(nullptr, &Result);
        Sink->NonDelegatingAddRef();
        // Checked last, because gtest runs TearDown even after a fatal failure here, and TearDown
        // uses both pointers.
        ASSERT_EQ(Result, S_OK);
    }
    void TearDown() override {
        Source->Stop();
        Sink->Stop();
        // Connected DirectShow pins hold references to each other, so both ends are parted before
        // the filters are released.
        Source->Pin()->DisconnectInternal();
        Sink->InputPin()->DisconnectInternal();
        Source->NonDelegatingRelease();
        Sink->NonDelegatingRelease();
    }
    // Needs a connected pin and a committed allocator. The size must fit the negotiated buffer, as
    // the fill is not bounded. The caller owns the returned reference.
    IMediaSample* Sample(LONG size, BYTE fill) {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(Source->Pin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memset(data, fill, static_cast<size_t>(size));
        // Only the filled bytes count as payload, although the buffer may be larger.
        sample->SetActualDataLength(size);
        return sample;
    }

    HRESULT Result = S_OK;
    TestPushSource* Source = nullptr;
    CSinkFilter* Sink = nullptr;
};

TEST_F(PushFixture, ConnectTakesTheFirstTypeAndDecidesTheAllocator) {
    ASSERT_EQ(Source->Pin()->Connect(Sink->GetPin(0), nullptr), S_OK);
    CMediaType connected;
    ASSERT_EQ(Sink->GetPin(0)->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(*connected.Subtype(), TestSubtypeA);
    ALLOCATOR_PROPERTIES properties = {};
    ASSERT_NE(Source->Pin()->Allocator(), nullptr);
    Source->Pin()->Allocator()->GetProperties(&properties);
    EXPECT_EQ(properties.cBuffers, TestBufferCount);
    EXPECT_EQ(properties.cbBuffer, TestBufferSize);
    EXPECT_FALSE(Sink->InputPin()->IsPulling());
}

TEST_F(PushFixture, ConnectionRefusals) {
    // The subtype is one the source does offer, so a matching subtype alone must not get an audio
    // type through.
    CMediaType wrong(&MEDIATYPE_Audio);
    wrong.SetSubtype(&TestSubtypeA);
    wrong.SetFormatType(&FORMAT_None);
    EXPECT_EQ(Source->Pin()->Connect(Sink->GetPin(0), &wrong), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(Source->Pin()->IsConnected());

    auto* other = new TestPushSource(&Result);
    other->NonDelegatingAddRef();
    EXPECT_EQ(Source->Pin()->Connect(other->GetPin(0), nullptr), VFW_E_INVALID_DIRECTION);  // output to output
    other->NonDelegatingRelease();

    ASSERT_EQ(Source->Pin()->Connect(Sink->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(Source->Pin()->Connect(Sink->GetPin(0), nullptr), VFW_E_ALREADY_CONNECTED);
    // Only the sink leaves the stopped state, so the two Disconnect calls show that each pin goes
    // by its own filter's state.
    ASSERT_EQ(Sink->Pause(), S_OK);
    EXPECT_EQ(Source->Pin()->Disconnect(), S_OK);  // the source itself is still stopped
    EXPECT_EQ(Sink->GetPin(0)->Disconnect(), VFW_E_NOT_STOPPED);
    Sink->Stop();
}

TEST_F(PushFixture, MediaTypeEnumerationInOrderAndOutOfSyncAfterAChange) {
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(Source->Pin()->EnumMediaTypes(types.GetAddressOf()), S_OK);
    AM_MEDIA_TYPE* fetched[3] = {};
    ULONG count = 0;
    // Three types are asked for and two exist: the call hands out both, sets the count to 2 and
    // answers S_FALSE.
    EXPECT_EQ(types->Next(3, fetched, &count), S_FALSE);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(fetched[0]->subtype, TestSubtypeA);
    EXPECT_EQ(fetched[1]->subtype, TestSubtypeB);
    // Fetched types belong to the caller and must be freed one by one.
    DeleteMediaType(fetched[0]);
    DeleteMediaType(fetched[1]);
    Source->Pin()->IncrementTypeVersion();
    EXPECT_EQ(types->Next(1, fetched, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    // Reset takes up the new version and goes back to the start, so skipping one type leads to
    // subtype B.
    EXPECT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(1), S_OK);
    ASSERT_EQ(types->Next(1, fetched, nullptr), S_OK);
    EXPECT_EQ(fetched[0]->subtype, TestSubtypeB);
    DeleteMediaType(fetched[0]);
}

TEST_F(PushFixture, ReceiveChecksTheStreamingState) {
    ASSERT_EQ(Source->Pin()->Connect(Sink->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(Source->Pause(), S_OK);  // commits the allocator
    IMediaSample* sample = Sample(8, 1);
    EXPECT_EQ(Source->Pin()->Deliver(sample), VFW_E_WRONG_STATE);  // the sink is stopped
    ASSERT_EQ(Sink->Pause(), S_OK);
    Sink->GetPin(0)->BeginFlush();
    EXPECT_EQ(Source->Pin()->Deliver(sample), S_FALSE);
    Sink->GetPin(0)->EndFlush();
    EXPECT_EQ(Source->Pin()->Deliver(sample), S_OK);
    sample->Release();
    // The same sample was offered three times, but only the last attempt was accepted: 8 bytes,
    // not 16 or 24.
    EXPECT_EQ(Sink->TotalBytes(), 8);
}

// The queue waits for a full batch of this size unless told to send.
constexpr LONG batchSize = 50;
// A queue that has not gone idle by then is stuck: the test fails instead of hanging.
constexpr auto kIdleWatchdog = std::chrono::seconds(30);

TEST_F(PushFixture, OutputQueueKeepsOrderAndFlushDiscardsWhatIsQueued) {
    ASSERT_EQ(Source->Pin()->Connect(Sink->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(Source->Pause(), S_OK);
    ASSERT_EQ(Sink->Pause(), S_OK);
    HRESULT hr = S_OK;
    // FALSE and TRUE demand a worker thread instead of letting the queue decide. The second TRUE
    // demands exact batches, so a few samples stay queued until something forces them out.
    auto* queue = new COutputQueue(Sink->GetPin(0), &hr, FALSE, TRUE, batchSize, TRUE, batchSize);
    ASSERT_EQ(hr, S_OK);
    auto waitUntilIdle = [&] {
        const auto deadline = std::chrono::steady_clock::now() + kIdleWatchdog;
        while (!queue->IsIdle()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Sleep(1);
        }
        return true;
    };
    queue->NewSegment(0, 1000, 1.0);
    // The queue takes over the reference of each sample it is given, so no Release follows.
    EXPECT_EQ(queue->Receive(Sample(4, 1)), S_OK);
    EXPECT_EQ(queue->Receive(Sample(4, 2)), S_OK);
    queue->SendAnyway();
    // A stuck queue is left behind: deleting it would wait for its thread.
    ASSERT_TRUE(waitUntilIdle()) << "the queue did not send what it was told to";
    // Short of a batch of 50, the sample waits; the flush discards it.
    EXPECT_EQ(queue->Receive(Sample(4, 3)), S_OK);
    queue->BeginFlush();
    // Between BeginFlush and EndFlush the queue refuses new samples, so sample 4 never reaches the
    // sink.
    EXPECT_EQ(queue->Receive(Sample(4, 4)), S_FALSE);
    queue->EndFlush();
    EXPECT_EQ(queue->Receive(Sample(4, 5)), S_OK);
    queue->EOS();  // sends the batch, then the end of stream
    ASSERT_TRUE(waitUntilIdle()) << "the queue did not send the end of stream";
    // Deleting the queue ends its thread before the recorded events are read.
    delete queue;

    std::vector<SinkEvent> events = Sink->Events();
    std::vector<SinkEvent::Kind> kinds;
    std::vector<std::string> digests;
    for (const SinkEvent& event : events) {
        kinds.push_back(event.EventKind);
        if (event.EventKind == SinkEvent::Kind::Sample) {
            digests.push_back(event.PayloadMd5);
        }
    }
    using Kind = SinkEvent::Kind;
    // Samples 1 and 2 precede the flush and only 5 follows it; 3 and 4 leave no event.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::NewSegment, Kind::Sample, Kind::Sample, Kind::BeginFlush, Kind::EndFlush,
                                        Kind::Sample, Kind::EndOfStream}));
    BYTE expected[4][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {5, 5, 5, 5}};
    ASSERT_EQ(digests.size(), 3u);
    EXPECT_EQ(digests[0], QuorHost::Md5::HexDigest(expected[0], 4));
    EXPECT_EQ(digests[1], QuorHost::Md5::HexDigest(expected[1], 4));
    EXPECT_EQ(digests[2], QuorHost::Md5::HexDigest(expected[2], 4));
}

}  // namespace
}  // namespace QuorTest
