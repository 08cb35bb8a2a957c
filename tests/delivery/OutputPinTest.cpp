// The output pin between a stand-in splitter and the host's recording sink:
// frames become samples with times, flags and payload intact, split over
// buffers; new segments and discontinuities after activation, flushes and
// marks; media type changes ride on the next sample; end of stream follows
// the samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CAMEvent.h"

#include "Md5.h"
#include "SplitterFixture.h"

namespace QuorTest {
namespace {

// The greatest signed 64-bit time. A NewSegment is expected to carry it as its stop as long as
// nothing has set one.
constexpr REFERENCE_TIME kLargestStop = 0x7FFFFFFFFFFFFFFFLL;
// 65536 bytes decide every split below: a frame of 150000 bytes becomes 65536 + 65536 + 18928. The
// case table of the first test yields eight samples before its one SendAnyway, as many as the
// buffers asked for here. A longer table needs a higher count, or the pin runs out and sends
// early.
constexpr LONG kAudioBufferSize = 65536;
constexpr LONG kAudioBufferCount = 8;

// Fills the whole format block with one repeated byte, so two types with the same GUIDs still
// compare unequal through their format. The block is not a meaningful WAVEFORMATEX; the tests only
// compare it.
CMediaType TypeWithSubtype(const GUID& subtype, uint8_t formatByte) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = subtype;
    type.formattype = FORMAT_WaveFormatEx;
    BYTE* format = type.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    std::memset(format, formatByte, sizeof(WAVEFORMATEX));
    return type;
}

// The cast wraps the sum at 256: seed 3 gives 3, 10, 17 and so on, reaches 255 at index 36 and
// goes on with 6. Equal arguments give equal bytes, so a digest can be computed anew from the
// payload.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<uint8_t>(seed + index * 7);
    return bytes;
}

// One pin with the given types, connected to a sink, both paused.
class OutputPinTest : public ::testing::Test {
protected:
    // Leaves the pin unconnected, because some tests check that state; the others call
    // ConnectAndPause or connect by themselves. A failed ASSERT here keeps the test body from
    // running with a null Pin.
    void SetUp() override {
        ASSERT_EQ(Splitter.Setup, S_OK);
        ASSERT_EQ(Holder.Setup, S_OK);
        Pin = Splitter.AddOutputPin(QUOR_WIDE("Audio"), kAudioBufferSize, kAudioBufferCount);
        ASSERT_NE(Pin, nullptr);
        Notify = Pin->GetStreamNotify();
        // The two types differ only in their format byte, and First is added before Second. The
        // tests rely on that order: index 0 is offered first and is what a connection without a
        // given type settles on.
        First = TypeWithSubtype(MEDIASUBTYPE_DOLBY_AC3, 1);
        Second = TypeWithSubtype(MEDIASUBTYPE_DOLBY_AC3, 2);
        ASSERT_EQ(Notify->AddMediaType(&First), S_OK);
        ASSERT_EQ(Notify->AddMediaType(&Second), S_OK);
    }

    // The order matters: pausing the splitter activates the pin, which must be connected by then,
    // and the sink is paused first so that it is ready when samples start to flow.
    void ConnectAndPause() {
        ASSERT_EQ(Pin->Connect(Holder.Sink->InputPin(), nullptr), S_OK);
        ASSERT_EQ(Holder.Sink->Pause(), S_OK);
        ASSERT_EQ(Splitter.Pause(), S_OK);
    }

    // One frame as one input window: the filter sends the batch after each.
    HRESULT Deliver(const BYTE* data, REFERENCE_TIME start, REFERENCE_TIME duration, BOOL hasTime, BOOL keyframe,
                    int32_t size) {
        HRESULT hr = Notify->DeliverFrame(1, data, start, duration, hasTime, keyframe, size);
        // Without this the sample could stay batched and a later WaitForEvents would run out. It
        // is called after a refused frame too, and the caller still gets the result of
        // DeliverFrame.
        Pin->SendAnyway();
        return hr;
    }

    // Members are destroyed in reverse order, so the sink's holder goes before the splitter. Pin
    // and Notify are plain pointers obtained through the splitter; the fixture never releases
    // them.
    TestSplitter Splitter;
    SinkHolder Holder;
    QuorMKVSpltOutputPin* Pin = nullptr;
    CStreamNotify* Notify = nullptr;
    CMediaType First;
    CMediaType Second;
};

// What the sink should record for one buffer's worth of a frame; a frame larger than a buffer
// needs several of these in order.
struct ExpectedSample {
    LONG Size;
    REFERENCE_TIME Start;
    REFERENCE_TIME Stop;
    bool SyncPoint;
    bool Preroll;
};

// Delivers all cases first and checks them afterwards against one recorded list, so the samples
// must also keep their order across frames.
TEST_F(OutputPinTest, FramesBecomeSamplesWithTheirTimesFlagsAndBytes) {
    // Only a frame's first sample has its start and sync point. Later ones start at -1 and last as
    // long as the frame: -1 + 400000 = 399999. A duration of 0 counts as 1, hence 1000 to 1001,
    // and -1 to 0 for a continuation. Each row with a negative start is expected as preroll,
    // whether it is a continuation or a frame before the segment.
    const struct {
        const char* Name;
        int32_t Size;
        REFERENCE_TIME Start;
        REFERENCE_TIME Duration;
        BOOL HasTime;
        BOOL Keyframe;
        std::vector<ExpectedSample> Samples;
    } cases[] = {
        {"keyframe over three buffers", 150000, 0, 400000, TRUE, TRUE,
         {{65536, 0, 400000, true, false}, {65536, -1, 399999, false, true}, {18928, -1, 399999, false, true}}},
        {"no duration", 100, 1000, 0, TRUE, FALSE, {{100, 1000, 1001, false, false}}},
        {"before the segment start", 10, -5000, 200, TRUE, TRUE, {{10, -5000, -4800, true, true}}},
        {"exactly one buffer", 65536, 7, 3, TRUE, FALSE, {{65536, 7, 10, false, false}}},
        {"one byte over, no duration", 65537, 50, 0, TRUE, TRUE, {{65536, 50, 51, true, false}, {1, -1, 0, false, true}}},
    };
    ConnectAndPause();
    size_t expectedEvents = 0;
    // Kept until the end because the digests are checked only after all cases were delivered. The
    // seed is the low byte of the size, 240 for 150000.
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& test : cases) {
        payloads.push_back(Pattern(static_cast<size_t>(test.Size), static_cast<uint8_t>(test.Size)));
        EXPECT_EQ(Notify->DeliverFrame(1, payloads.back().data(), test.Start, test.Duration, test.HasTime,
                                       test.Keyframe, test.Size),
                  S_OK)
            << test.Name;
        expectedEvents += test.Samples.size();
    }
    Pin->SendAnyway();  // all of them one input window
    ASSERT_TRUE(WaitForEvents(*Holder.Sink, expectedEvents + 1));  // and the first NewSegment
    const std::vector<SinkEvent> events = Holder.Sink->Events();
    ASSERT_EQ(events.front().EventKind, SinkEvent::Kind::NewSegment);
    EXPECT_EQ(events.front().Start, 0);
    EXPECT_EQ(events.front().Stop, kLargestStop);
    EXPECT_EQ(events.front().Rate, 1.0);
    const std::vector<SinkEvent> samples = EventsOf(events, SinkEvent::Kind::Sample);
    // The cases add up to 3 + 1 + 1 + 1 + 2 = 8 samples. This must be an ASSERT, since the loops
    // below index the list by that sum.
    ASSERT_EQ(samples.size(), expectedEvents);
    // Counts through the samples of all cases, while offset starts again at 0 for each frame.
    size_t next = 0;
    for (size_t caseIndex = 0; caseIndex < std::size(cases); ++caseIndex) {
        const auto& test = cases[caseIndex];
        size_t offset = 0;
        for (const ExpectedSample& expected : test.Samples) {
            const SinkEvent& sample = samples[next];
            SCOPED_TRACE(std::string(test.Name) + ", sample " + std::to_string(next));
            EXPECT_EQ(sample.Size, expected.Size);
            EXPECT_TRUE(sample.HasTime);
            EXPECT_EQ(sample.Start, expected.Start);
            EXPECT_EQ(sample.Stop, expected.Stop);
            EXPECT_EQ(sample.SyncPoint, expected.SyncPoint);
            EXPECT_EQ(sample.Preroll, expected.Preroll);
            EXPECT_EQ(sample.Discontinuity, next == 0);  // only the first after Active
            EXPECT_FALSE(sample.HasMediaType);
            // Stops before the digest would read beyond the payload when a row's sizes add up to
            // more than its frame.
            ASSERT_LE(offset + static_cast<size_t>(expected.Size), payloads[caseIndex].size());
            EXPECT_EQ(sample.PayloadMd5,
                      QuorHost::Md5::HexDigest(payloads[caseIndex].data() + offset, static_cast<size_t>(expected.Size)));
            offset += static_cast<size_t>(expected.Size);
            ++next;
        }
        // The pieces together must cover the frame to its last byte, so a row with a sample too
        // few fails here.
        EXPECT_EQ(offset, payloads[caseIndex].size()) << test.Name;
    }
}

// With hasTime FALSE the start 123 and the duration 456 must not reach the sink. The two awaited
// events are the NewSegment and the sample.
TEST_F(OutputPinTest, AFrameWithoutTimeCarriesNone) {
    ConnectAndPause();
    const std::vector<uint8_t> payload = Pattern(300, 3);
    ASSERT_EQ(Deliver(payload.data(), 123, 456, FALSE, FALSE, 300), S_OK);
    ASSERT_TRUE(WaitForEvents(*Holder.Sink, 2));
    const std::vector<SinkEvent> samples = EventsOf(Holder.Sink->Events(), SinkEvent::Kind::Sample);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_FALSE(samples[0].HasTime);
    EXPECT_FALSE(samples[0].Preroll);
}

// After each break the next sample is a discontinuity behind a NewSegment;
// the sample after it is neither.
TEST_F(OutputPinTest, BreaksMakeTheNextSampleADiscontinuityBehindANewSegment) {
    // Both rows run on the same active pin. The Flush row begins right after activation, so it has
    // a NewSegment and a sample before the break and 2 + 3 + 2 = 7 events in the end. The mark row
    // has only a sample before it and ends with 1 + 1 + 2 = 4.
    const struct {
        const char* Name;
        bool Flush;
        std::vector<SinkEvent::Kind> Between;  // what the sink sees between the two samples
    } cases[] = {
        {"Flush", true, {SinkEvent::Kind::BeginFlush, SinkEvent::Kind::EndFlush, SinkEvent::Kind::NewSegment}},
        {"MarkDiscontinuity", false, {SinkEvent::Kind::NewSegment}},
    };
    ConnectAndPause();
    const std::vector<uint8_t> payload = Pattern(64, 9);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        // Clears the record, so that the counts and indexes of this row start at 0.
        Holder.Sink->Reset();
        ASSERT_EQ(Deliver(payload.data(), 0, 10, TRUE, TRUE, 64), S_OK);
        // The sample must have arrived before the flush, or the flush may
        // discard it; after the activation a NewSegment comes first.
        for (size_t expected = 1; EventsOf(Holder.Sink->Events(), SinkEvent::Kind::Sample).empty(); ++expected) {
            // Waits for one event more on each turn until a sample is among them. A wait that runs
            // out ends the test, so the loop cannot spin forever.
            ASSERT_TRUE(WaitForEvents(*Holder.Sink, expected));
        }
        // Everything recorded from this index on was caused by the break or came after it.
        const size_t before = Holder.Sink->Events().size();
        if (test.Flush) {
            ASSERT_EQ(Notify->Flush(), S_OK);
        } else {
            Notify->MarkDiscontinuity();
        }
        ASSERT_EQ(Deliver(payload.data(), 20, 10, TRUE, TRUE, 64), S_OK);
        ASSERT_EQ(Deliver(payload.data(), 40, 10, TRUE, TRUE, 64), S_OK);
        ASSERT_TRUE(WaitForEvents(*Holder.Sink, before + test.Between.size() + 2));
        const std::vector<SinkEvent> events = Holder.Sink->Events();
        // The exact count also catches a second NewSegment, for instance one in front of the
        // sample at 40.
        ASSERT_EQ(events.size(), before + test.Between.size() + 2);
        for (size_t index = 0; index < test.Between.size(); ++index) {
            EXPECT_EQ(events[before + index].EventKind, test.Between[index]) << index;
        }
        // Both rows end with the NewSegment, so the last entry of Between is the segment. A break
        // does not move the position: its start and stop are those of the first segment.
        const SinkEvent& segment = events[before + test.Between.size() - 1];
        EXPECT_EQ(segment.Start, 0);
        EXPECT_EQ(segment.Stop, kLargestStop);
        const SinkEvent& marked = events[before + test.Between.size()];
        const SinkEvent& following = events[before + test.Between.size() + 1];
        ASSERT_EQ(marked.EventKind, SinkEvent::Kind::Sample);
        EXPECT_TRUE(marked.Discontinuity);
        EXPECT_EQ(marked.Start, 20);
        ASSERT_EQ(following.EventKind, SinkEvent::Kind::Sample);
        EXPECT_FALSE(following.Discontinuity);
    }
}

TEST_F(OutputPinTest, AChangedTypeRidesOnTheNextSampleAndThenIsTheOnlyOneOffered) {
    ConnectAndPause();
    CMediaType changed = TypeWithSubtype(MEDIASUBTYPE_DOLBY_AC3, 9);
    // Any success code will do here on a connected pin; the test of the unconnected pin insists on
    // S_OK.
    ASSERT_TRUE(SUCCEEDED(Notify->ChangeMediaType(&changed)));
    // Nothing delivered yet: the old types are offered and current.
    CMediaType offered;
    ASSERT_EQ(Pin->GetMediaType(0, &offered), S_OK);
    EXPECT_TRUE(offered == First);
    AM_MEDIA_TYPE current = {};
    ASSERT_EQ(Notify->GetCurrentMediaType(&current), S_OK);
    // The temporary CMediaType copies the format block, so current still owns its own block and
    // has to be freed afterwards.
    EXPECT_TRUE(CMediaType(current) == First);
    FreeMediaType(current);

    const std::vector<uint8_t> payload = Pattern(100000, 5);  // two samples: only the first carries the type
    ASSERT_EQ(Deliver(payload.data(), 0, 10, TRUE, TRUE, 100000), S_OK);
    ASSERT_EQ(Deliver(payload.data(), 10, 10, TRUE, TRUE, 10), S_OK);
    // One NewSegment and three samples: 100000 bytes make 65536 + 34464, and the frame of 10 bytes
    // makes the third.
    ASSERT_TRUE(WaitForEvents(*Holder.Sink, 4));
    const std::vector<SinkEvent> samples = EventsOf(Holder.Sink->Events(), SinkEvent::Kind::Sample);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_TRUE(samples[0].HasMediaType);
    EXPECT_TRUE(samples[0].AttachedType == changed);
    EXPECT_FALSE(samples[1].HasMediaType);
    EXPECT_FALSE(samples[2].HasMediaType);

    // Delivering the sample has replaced the whole list: neither First nor Second is offered any
    // more, and the current type has followed.
    ASSERT_EQ(Pin->GetMediaType(0, &offered), S_OK);
    EXPECT_TRUE(offered == changed);
    EXPECT_EQ(Pin->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(Notify->GetCurrentMediaType(&current), S_OK);
    EXPECT_TRUE(CMediaType(current) == changed);
    FreeMediaType(current);
}

// 200000 bytes make three full buffers and one of 3392. With the NewSegment before them and the
// end of stream behind them that is six events.
TEST_F(OutputPinTest, EndOfStreamFollowsTheSamplesQueuedBeforeIt) {
    ConnectAndPause();
    const std::vector<uint8_t> payload = Pattern(200000, 1);
    ASSERT_EQ(Deliver(payload.data(), 0, 10, TRUE, TRUE, 200000), S_OK);
    ASSERT_EQ(Pin->DeliverEndOfStream(), S_OK);
    ASSERT_TRUE(WaitForEvents(*Holder.Sink, 6));
    const std::vector<SinkEvent> events = Holder.Sink->Events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(EventsOf(events, SinkEvent::Kind::Sample).size(), 4u);
    EXPECT_EQ(events.back().EventKind, SinkEvent::Kind::EndOfStream);
}

// A pin whose few buffers all sit batched in its own queue, unsent, within
// one input window: it sends them itself rather than wait for a buffer only
// the queue can give back.
TEST(OutputPinBuffersTest, APinOutOfBuffersSendsItsBatchInsteadOfWaitingForItself) {
    constexpr LONG kTinyBufferCount = 2;
    constexpr int kFrames = 10;  // several times the buffers, far fewer than a batch
    TestSplitter splitter;
    SinkHolder holder;
    ASSERT_EQ(splitter.Setup, S_OK);
    ASSERT_EQ(holder.Setup, S_OK);
    QuorMKVSpltOutputPin* pin = splitter.AddOutputPin(QUOR_WIDE("~Subtitle"), 64, kTinyBufferCount);
    ASSERT_NE(pin, nullptr);
    CMediaType type = TypeWithSubtype(MEDIASUBTYPE_DOLBY_AC3, 1);
    ASSERT_EQ(pin->GetStreamNotify()->AddMediaType(&type), S_OK);
    ASSERT_EQ(pin->Connect(holder.Sink->InputPin(), nullptr), S_OK);
    ASSERT_EQ(holder.Sink->Pause(), S_OK);
    ASSERT_EQ(splitter.Pause(), S_OK);

    const std::vector<uint8_t> payload = Pattern(40, 6);
    // TRUE makes the event manual-reset. It has to stay set after the first successful Wait,
    // because the watchdog loop waits on it again and would otherwise never end.
    CAMEvent delivered(TRUE);
    // Counted on the parser thread and read on the test's thread after the join.
    std::atomic<int> failures{0};
    // The frames are delivered on a thread of their own, as a pin that waits for itself would
    // block its caller and leave nobody to free it.
    std::thread parser([&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            if (pin->GetStreamNotify()->DeliverFrame(1, payload.data(), frame * 10, 10, TRUE, TRUE, 40) != S_OK) {
                ++failures;
            }
        }
        delivered.Set();
    });
    // The verdict is taken before the watchdog helps. It is checked with EXPECT, because an ASSERT
    // would return while the thread is still joinable, and destroying such a thread terminates the
    // program.
    const bool finished = delivered.Wait(kWaitLimitMilliseconds) == TRUE;
    EXPECT_TRUE(finished) << "the pin waited for a buffer its own queue holds";
    while (!delivered.Wait(10)) {
        pin->SendAnyway();  // the watchdog: let a stuck pin go so that the test ends
    }
    parser.join();
    pin->SendAnyway();  // the end of the input window
    EXPECT_EQ(failures.load(), 0);
    // Ten samples behind one NewSegment.
    ASSERT_TRUE(WaitForEvents(*holder.Sink, kFrames + 1));
    const std::vector<SinkEvent> samples = EventsOf(holder.Sink->Events(), SinkEvent::Kind::Sample);
    ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames));
    for (int frame = 0; frame < kFrames; ++frame) {
        // The starts 0, 10, 20 and so on show that sending early neither loses nor reorders
        // frames.
        EXPECT_EQ(samples[static_cast<size_t>(frame)].Start, frame * 10) << frame;
    }
}

// A player paces the reader by one pin's buffers: when that pin runs out,
// what the other pins hold batched goes too, or a sparse stream's sample
// would wait for a send that pacing never lets come.
TEST(OutputPinBuffersTest, APinOutOfBuffersSendsTheOtherPinsBatchesToo) {
    constexpr LONG kTinyBufferCount = 2;
    TestSplitter splitter;
    SinkHolder pacedSink;
    SinkHolder sparseSink;
    ASSERT_EQ(splitter.Setup, S_OK);
    ASSERT_EQ(pacedSink.Setup, S_OK);
    ASSERT_EQ(sparseSink.Setup, S_OK);
    // Only this pin can run out: it has two buffers for three frames, while the sparse pin has ten
    // for a single one.
    QuorMKVSpltOutputPin* paced = splitter.AddOutputPin(QUOR_WIDE("Audio"), 64, kTinyBufferCount);
    QuorMKVSpltOutputPin* sparse = splitter.AddOutputPin(QUOR_WIDE("~Subtitle"), 64, 10);
    ASSERT_NE(paced, nullptr);
    ASSERT_NE(sparse, nullptr);
    CMediaType type = TypeWithSubtype(MEDIASUBTYPE_DOLBY_AC3, 1);
    for (QuorMKVSpltOutputPin* pin : {paced, sparse}) ASSERT_EQ(pin->GetStreamNotify()->AddMediaType(&type), S_OK);
    ASSERT_EQ(paced->Connect(pacedSink.Sink->InputPin(), nullptr), S_OK);
    ASSERT_EQ(sparse->Connect(sparseSink.Sink->InputPin(), nullptr), S_OK);
    ASSERT_EQ(pacedSink.Sink->Pause(), S_OK);
    ASSERT_EQ(sparseSink.Sink->Pause(), S_OK);
    ASSERT_EQ(splitter.Pause(), S_OK);

    const std::vector<uint8_t> payload = Pattern(40, 7);
    // No SendAnyway follows, so this sample stays batched until the paced pin causes it to be
    // sent.
    ASSERT_EQ(sparse->GetStreamNotify()->DeliverFrame(2, payload.data(), 0, 10, TRUE, TRUE, 40), S_OK);
    // The paced pin's third frame finds both its buffers out.
    for (int frame = 0; frame <= kTinyBufferCount; ++frame) {
        ASSERT_EQ(paced->GetStreamNotify()->DeliverFrame(1, payload.data(), frame * 10, 10, TRUE, TRUE, 40), S_OK);
    }
    // A NewSegment and the one sample. This has to be checked before the SendAnyway calls below,
    // which would send the sample in any case and hide a failure.
    EXPECT_TRUE(WaitForEvents(*sparseSink.Sink, 2)) << "the sparse pin's sample stayed batched";
    EXPECT_EQ(EventsOf(sparseSink.Sink->Events(), SinkEvent::Kind::Sample).size(), 1u);
    for (QuorMKVSpltOutputPin* pin : {paced, sparse}) pin->SendAnyway();
}

// Stopped and started again, the first sample is a discontinuity once more.
TEST_F(OutputPinTest, EveryActivationMarksADiscontinuity) {
    ConnectAndPause();
    const std::vector<uint8_t> payload = Pattern(32, 2);
    // The first round covers the first activation, the second the one after Stop and Pause. The
    // sink itself stays paused and connected throughout.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Drops the previous round's events, so that index 0 is the NewSegment and index 1 the
        // sample in both rounds.
        Holder.Sink->Reset();
        ASSERT_EQ(Deliver(payload.data(), 0, 10, TRUE, TRUE, 32), S_OK);
        ASSERT_TRUE(WaitForEvents(*Holder.Sink, 2));
        const std::vector<SinkEvent> events = Holder.Sink->Events();
        EXPECT_EQ(events[0].EventKind, SinkEvent::Kind::NewSegment);
        EXPECT_TRUE(events[1].Discontinuity);
        ASSERT_EQ(Splitter.Stop(), S_OK);
        ASSERT_EQ(Splitter.Pause(), S_OK);
    }
}

TEST_F(OutputPinTest, ConnectionOffersTheAddedTypesAndAcceptsOnlyThose) {
    CMediaType offered;
    ASSERT_EQ(Pin->GetMediaType(0, &offered), S_OK);
    EXPECT_TRUE(offered == First);
    ASSERT_EQ(Pin->GetMediaType(1, &offered), S_OK);
    EXPECT_TRUE(offered == Second);
    // VFW_S_NO_MORE_ITEMS is a success code, as is the S_FALSE of a refused type below, so these
    // checks compare exact values; SUCCEEDED would not tell them from S_OK.
    EXPECT_EQ(Pin->GetMediaType(2, &offered), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(Pin->GetMediaType(-1, &offered), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(Pin->CheckMediaType(&Second), S_OK);
    CMediaType other = TypeWithSubtype(MEDIASUBTYPE_DOLBY_AC3, 3);  // same GUIDs, other format bytes
    EXPECT_EQ(Pin->CheckMediaType(&other), S_FALSE);
    EXPECT_EQ(Pin->Connect(Holder.Sink->InputPin(), &other), VFW_E_TYPE_NOT_ACCEPTED);
    // The refused attempt must leave the pin free, since the next step connects it to the same
    // sink.
    EXPECT_FALSE(Pin->IsConnected());

    // Without a given type the pin goes through its own list, and the sink takes the first entry.
    ASSERT_EQ(Pin->Connect(Holder.Sink->InputPin(), nullptr), S_OK);
    AM_MEDIA_TYPE current = {};
    ASSERT_EQ(Notify->GetCurrentMediaType(&current), S_OK);
    EXPECT_TRUE(CMediaType(current) == First);
    FreeMediaType(current);
    // The sink was handed our sub-allocator with the numbers it has always offered.
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(Holder.Sink->InputPin()->GetAllocator(allocator.GetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES properties = {};
    ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
    // Four buffers, although the fixture asked for eight when it added the pin: the count reported
    // here is not the pin's own.
    EXPECT_EQ(properties.cBuffers, 4);
    EXPECT_EQ(properties.cbBuffer, 65536);
    EXPECT_EQ(properties.cbAlign, 1);
}

// A downstream pin that refuses our sub-allocator is given its own, and
// every frame reaches it copied, as it would in place.
TEST_F(OutputPinTest, APinThatInsistsOnItsOwnAllocatorGetsCopies) {
    Holder.Sink->SetOwnAllocatorOnly(true);
    ComPtr<IMemAllocator> own;
    ASSERT_EQ(Holder.Sink->InputPin()->GetAllocator(own.GetAddressOf()), S_OK);
    ConnectAndPause();
    ComPtr<IMemAllocator> agreed;
    ASSERT_EQ(Holder.Sink->InputPin()->GetAllocator(agreed.GetAddressOf()), S_OK);
    EXPECT_EQ(agreed.Get(), own.Get());
    const std::vector<uint8_t> payload = Pattern(1000, 9);
    EXPECT_EQ(Deliver(payload.data(), 0, 10, TRUE, TRUE, 1000), S_OK);
    ASSERT_TRUE(WaitForEvents(*Holder.Sink, 2));
    const std::vector<SinkEvent> samples = EventsOf(Holder.Sink->Events(), SinkEvent::Kind::Sample);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].PayloadMd5, QuorHost::Md5::HexDigest(payload.data(), payload.size()));
}

// A downstream filter that must copy, or that allocates ahead, asks the
// allocator it was given for buffers: it gets those the properties promise,
// writable, and when it holds them all an answer at once, never a wait for a
// release that only it could make.
TEST_F(OutputPinTest, TheOfferedAllocatorsGetBufferAnswersAtOnce) {
    ConnectAndPause();
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(Holder.Sink->InputPin()->GetAllocator(allocator.GetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES properties = {};
    ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
    // Downstream's thread; a GetBuffer that waits is woken by the Stop below.
    std::vector<IMediaSample*> taken;
    HRESULT beyondTheLast = S_OK;
    CAMEvent answered(TRUE);
    std::thread downstream([&] {
        for (LONG index = 0; index < properties.cBuffers; ++index) {
            IMediaSample* sample = nullptr;
            if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) break;
            taken.push_back(sample);
        }
        IMediaSample* extra = nullptr;
        beyondTheLast = allocator->GetBuffer(&extra, nullptr, nullptr, 0);
        if (extra != nullptr) extra->Release();
        answered.Set();
    });
    const bool atOnce = answered.Wait(kWaitLimitMilliseconds) == TRUE;
    if (!atOnce) Splitter.Stop();
    downstream.join();
    ASSERT_TRUE(atOnce) << "GetBuffer waited";
    ASSERT_EQ(taken.size(), static_cast<size_t>(properties.cBuffers));
    EXPECT_EQ(beyondTheLast, VFW_E_TIMEOUT);
    std::vector<BYTE*> buffers;
    for (IMediaSample* sample : taken) {
        BYTE* buffer = nullptr;
        ASSERT_EQ(sample->GetPointer(&buffer), S_OK);
        EXPECT_EQ(sample->GetSize(), properties.cbBuffer);
        std::memset(buffer, 0x5A, static_cast<size_t>(sample->GetSize()));  // downstream writes its own output
        EXPECT_EQ(std::count(buffers.begin(), buffers.end(), buffer), 0);
        buffers.push_back(buffer);
    }
    // Frames keep flowing while downstream holds every buffer.
    const std::vector<uint8_t> payload = Pattern(1000, 2);
    EXPECT_EQ(Deliver(payload.data(), 0, 10, TRUE, TRUE, 1000), S_OK);
    ASSERT_TRUE(WaitForEvents(*Holder.Sink, 2));
    // One given back can be had again; stopped, none can.
    taken.back()->Release();
    taken.back() = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&taken.back(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    ASSERT_EQ(Splitter.Stop(), S_OK);
    IMediaSample* afterStop = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&afterStop, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(afterStop, nullptr);
    for (IMediaSample* sample : taken) {
        if (sample != nullptr) sample->Release();  // still taken back after the stop
    }
}

TEST_F(OutputPinTest, AnUnconnectedPinDropsFramesAndTakesAChangedTypeAtOnce) {
    const std::vector<uint8_t> payload = Pattern(10, 4);
    EXPECT_EQ(Deliver(payload.data(), 0, 1, TRUE, TRUE, 10), E_FAIL);
    // The null pointer is reported even though the pin is unconnected, so the arguments are
    // checked before the connection.
    EXPECT_EQ(Notify->DeliverFrame(1, nullptr, 0, 1, TRUE, TRUE, 10), E_INVALIDARG);
    CMediaType changed = TypeWithSubtype(MEDIASUBTYPE_DOLBY_AC3, 7);
    // With no connection there is no sample to wait for: the new type replaces both added ones
    // within the call.
    ASSERT_EQ(Notify->ChangeMediaType(&changed), S_OK);
    CMediaType offered;
    ASSERT_EQ(Pin->GetMediaType(0, &offered), S_OK);
    EXPECT_TRUE(offered == changed);
    EXPECT_EQ(Pin->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
}

// A connected pin that is not active has no queue: frames are refused, not crashed on.
TEST_F(OutputPinTest, AConnectedButInactivePinRefusesFrames) {
    // The splitter is not paused, so the pin is never activated. Deliver also calls SendAnyway,
    // which has to cope with the absent queue as well.
    ASSERT_EQ(Pin->Connect(Holder.Sink->InputPin(), nullptr), S_OK);
    const std::vector<uint8_t> payload = Pattern(10, 4);
    EXPECT_EQ(Deliver(payload.data(), 0, 1, TRUE, TRUE, 10), E_FAIL);
}

TEST_F(OutputPinTest, SeekingInterfacesComeFromOneObjectAndOnlyInPullMode) {
    ComPtr<IMediaSeeking> first;
    ComPtr<IMediaSeeking> second;
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(Pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(first.GetAddressOf())), S_OK);
    ASSERT_EQ(Pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(second.GetAddressOf())), S_OK);
    // Two queries must give the same pointer, not a new seeking object for each caller.
    EXPECT_EQ(first.Get(), second.Get());
    ASSERT_EQ(Pin->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(position.GetAddressOf())), S_OK);
    // Aggregated: the seeking interface answers for the pin.
    ComPtr<IPin> pin;
    ASSERT_EQ(first->QueryInterface(IID_IPin, reinterpret_cast<void**>(pin.GetAddressOf())), S_OK);
    // The cast picks the pin's IPin base, whose address may differ from that of the whole object
    // when a class has several bases.
    EXPECT_EQ(pin.Get(), static_cast<IPin*>(Pin));

    TestSplitter pushMode;
    // Set before the pin is added and queried. The fixture's splitter is left at its default,
    // under which the queries above succeed.
    pushMode.PullMode = 0;
    QuorMKVSpltOutputPin* pushPin = pushMode.AddOutputPin(QUOR_WIDE("Video"), 4096, 2);
    ASSERT_NE(pushPin, nullptr);
    // Starts as a non-null pointer, so that the check for nullptr proves that the failed query
    // cleared it, as COM requires.
    void* refused = &pushMode;
    EXPECT_EQ(pushPin->QueryInterface(IID_IMediaSeeking, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
}

}  // namespace
}  // namespace QuorTest
