// Real-muxer files played through the whole graph (file source → splitter →
// one sink per output pin) to the end: the pins the file calls for, in
// order, and on each every sample the parser's frames make, intact and in
// order, between one new segment and one end of stream. A compressed copy's
// sinks receive what its plainly stored original's parser delivers. The
// source reads in its requests and on a thread of its own: the samples are
// the same.
#include <gtest/gtest.h>

#include <tuple>

#include "RealMediaFiles.h"
#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

class SplitterPlaybackTest : public ::testing::TestWithParam<std::tuple<RealMediaFile, bool>> {};

TEST_P(SplitterPlaybackTest, EveryFrameReachesTheSinksInOrder) {
    const RealMediaFile& file = std::get<0>(GetParam());
    const std::string path = MediaPath(file.Name);
    const auto reference = ReferenceStreams(path);
    ASSERT_FALSE(reference.empty()) << "the parser alone cannot read " << path;
    const char* original = file.CopyOf;
    const auto originalReference = original != nullptr ? ReferenceStreams(MediaPath(original)) : decltype(reference){};
    if (original != nullptr) {
        ASSERT_EQ(originalReference.size(), reference.size()) << original;
    }

    CSplitterGraph graph;
    std::string reason;
    CSplitterGraph::Options options;
    options.ReadingThread = std::get<1>(GetParam());
    ASSERT_EQ(graph.Open(path, options, &reason), S_OK) << reason;
    // Pins in the order the parser asks for them, one per stream.
    std::vector<std::string> expectedNames;
    for (const char* name : {"Video", "Audio", "~Subtitle"}) {
        if (reference.count(name) != 0) expectedNames.push_back(name);
    }
    ASSERT_EQ(OutputNames(graph), expectedNames);

    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        SCOPED_TRACE(graph.OutputName(index));
        const std::vector<SinkEvent> events = graph.Sink(index)->Events();
        const ReferenceStream& stream = reference.at(graph.OutputName(index));
        ASSERT_FALSE(stream.Samples.empty());
        ASSERT_GE(events.size(), 2u);
        // A new segment for the whole file first, the end of stream last.
        EXPECT_EQ(events.front().EventKind, SinkEvent::Kind::NewSegment);
        EXPECT_EQ(events.front().Start, 0);
        EXPECT_EQ(events.front().Stop, 0x7FFFFFFFFFFFFFFF);
        EXPECT_EQ(events.back().EventKind, SinkEvent::Kind::EndOfStream);
        const std::vector<SinkEvent> samples = SamplesOf(events);
        EXPECT_EQ(CompareSamples(samples, stream.Samples), "");
        if (original != nullptr) {
            EXPECT_EQ(CompareSamples(samples, originalReference.at(graph.OutputName(index)).Samples), "") << original;
        }
        // Only the first sample after the start is a discontinuity.
        for (size_t sample = 0; sample < samples.size(); ++sample) {
            EXPECT_EQ(samples[sample].Discontinuity, sample == 0) << "sample " << sample;
        }
    }
}

std::string FileCaseName(const ::testing::TestParamInfo<std::tuple<RealMediaFile, bool>>& info) {
    return TestNameOf(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_ReadingThread" : "");
}

INSTANTIATE_TEST_SUITE_P(Muxed, SplitterPlaybackTest,
                         ::testing::Combine(::testing::ValuesIn(kRealMediaFiles), ::testing::Bool()), FileCaseName);

}  // namespace
}  // namespace QuorTest
