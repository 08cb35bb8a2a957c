// Samples that downstream holds, as a decoder holding its input does: the
// frames the pins hand on in place in the input ring keep their bytes until
// released, through seeks and a stop, also when the sinks keep some through
// the flushes for longer than the reader takes to come round the ring, and
// however many a sink holds, up to what the pins' own buffers allow, the
// graph never stalls and every pass delivers the file's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ComPtr.h"
#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

// Passes of a small file: the reader goes on round the ring from pass to
// pass, so most lie where frames are handed on in place, and all of them
// take the reader round the ring more than once.
const char kFile[] = "ffmpeg_avc_aac_file.mkv";
constexpr int kPasses = 16;

// Seeks to the start and checks that every pin delivers the whole file.
void ExpectAPassFromTheStart(CSplitterGraph& graph, const std::map<std::string, ReferenceStream>& reference) {
    LONGLONG start = 0;
    LONGLONG stop = 0;
    ComPtr<IMediaSeeking> seeking;
    seeking.Attach(graph.Seeking());
    ASSERT_TRUE(seeking);
    ASSERT_EQ(seeking->GetStopPosition(&stop), S_OK);
    const REFERENCE_TIME segmentStop = stop;
    std::vector<size_t> flushes = EndFlushCounts(graph);
    ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK);
    for (size_t& count : flushes) ++count;
    ASSERT_TRUE(WaitForSegmentEnd(graph, flushes, kGraphWatchdogMilliseconds));
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        SCOPED_TRACE(graph.OutputName(pin));
        EXPECT_EQ(CheckSegment(EventsAfterFlush(graph.Sink(pin)->Events(), flushes[pin]), 0, segmentStop,
                               reference.at(graph.OutputName(pin)).Samples, true),
                  "");
    }
}

struct HoldCase {
    size_t Count;
    size_t KeepEvery;  // every so many samples, one kept to the end
    bool NeverBlocks = false;  // the sinks say so: the pins deliver on the parse thread
};

class SplitterHeldSamplesTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(SplitterHeldSamplesTest, HeldSamplesKeepTheirBytesThroughSeeksAndAStop) {
    const size_t held = GetParam().Count;
    const std::string path = MediaPath(kFile);
    const auto reference = ProbedStreams(path);
    ASSERT_FALSE(reference.empty());
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        graph.Sink(pin)->SetHeldSampleCount(held, GetParam().KeepEvery);
        graph.Sink(pin)->SetReceiveNeverBlocks(GetParam().NeverBlocks);
    }
    ASSERT_EQ(graph.Run(), S_OK);
    for (int pass = 0; pass < kPasses && !HasFatalFailure(); ++pass) {
        SCOPED_TRACE(::testing::Message() << "pass " << pass);
        ExpectAPassFromTheStart(graph, reference);
    }
    // Stopped while the sinks hold the end of the last pass, then played
    // again from the start: what they held is still the file's.
    ASSERT_EQ(graph.Stop(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ExpectAPassFromTheStart(graph, reference);
    ASSERT_EQ(graph.Stop(), S_OK);

    size_t inPlace = 0;
    size_t mostHeld = 0;
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        CSinkFilter* sink = graph.Sink(pin);
        EXPECT_LE(sink->MostSamplesHeld(), held) << graph.OutputName(pin);
        mostHeld = std::max(mostHeld, sink->MostSamplesHeld());
        for (const SinkEvent& event : SamplesOf(sink->Events())) {
            inPlace += event.Size == event.BufferSize ? 1 : 0;
        }
    }
    EXPECT_EQ(mostHeld, held) << "the sinks did not hold what they were to";
    EXPECT_GT(inPlace, 0u) << "no frame was handed on in place";
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        graph.Sink(pin)->ReleaseHeldSamples();
        EXPECT_EQ(graph.Sink(pin)->HeldSamplesChanged(), 0) << graph.OutputName(pin);
    }
}

// None held, one (a decoder that keeps its last input), a few, and as many
// as the audio pin's own buffers (50) allow less a margin for its queue;
// some besides for ever, within those buffers too (frames read into the
// ring's first samples, its reserve, are copies); and both with sinks whose Receive never blocks,
// which the pins deliver to without a queue thread.
INSTANTIATE_TEST_SUITE_P(Held, SplitterHeldSamplesTest,
                         ::testing::Values(HoldCase{0, 0}, HoldCase{1, 0}, HoldCase{8, 0}, HoldCase{40, 0},
                                           HoldCase{0, 64}, HoldCase{1, 64}, HoldCase{8, 64}, HoldCase{0, 0, true},
                                           HoldCase{8, 64, true}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                             return "Last" + std::to_string(info.param.Count) + "KeepEvery" +
                                    std::to_string(info.param.KeepEvery) + (info.param.NeverBlocks ? "Direct" : "");
                         });

}  // namespace
}  // namespace QuorTest
