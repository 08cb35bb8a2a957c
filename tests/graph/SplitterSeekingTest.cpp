// Seeking the whole graph (file source → splitter → one sink per pin)
// through the sinks' IMediaSeeking, as a graph manager does: the segment
// announced on every pin, what each pin delivers from the resume position
// (the parser alone fed from there, under the seek's timing rules, and that
// in turn a piece of the whole file's reference), the end margin, stop-only
// and relative requests, one seeking object owning the one reader, the
// positions reported, files without cues or without a duration.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "ComPtr.h"
#include "ParserTestFile.h"
#include "RealMediaFiles.h"
#include "ScratchFile.h"
#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

constexpr REFERENCE_TIME kOneSecond = 10000000;
constexpr REFERENCE_TIME kTenMilliseconds = 100000;

// What a pin delivers after a seek, against the seeking rules: what the
// parser reads from the resume position, retimed from the requested start and
// gated at the cue point (or based on the first keyframe without cues), is
// what the pin delivers. With a stop in force, video and subtitle frames
// after it go one by one; audio, whose laces go whole, ends at the first
// block after it. And what the parser reads from the resume position to the
// end is what the whole file delivers from there.
void CheckAgainstTheRules(const SeekModel& model, const std::string& pin,
                          const std::map<std::string, ReferenceStream>& whole) {
    const std::vector<ExpectedSample>& fresh = model.Fresh().at(pin).Samples;
    const std::vector<ExpectedSample>& exact = model.Exact().at(pin).Samples;
    if (model.ReadsToTheEnd()) {
        const std::vector<ExpectedSample>& all = whole.at(pin).Samples;
        ASSERT_LE(fresh.size(), all.size());
        EXPECT_EQ(CompareSamples(AsEvents(fresh), all, all.size() - fresh.size()), "") << "not a suffix of the file";
    }
    if (!model.StopInForce() || pin != "Audio") {
        EXPECT_EQ(CompareSamples(AsEvents(exact), ApplySegment(fresh, pin, model.ParserTiming())), "")
            << "not the frames from the resume position under the segment's rules";
        return;
    }
    SegmentTiming unbounded = model.ParserTiming();
    unbounded.StopTime = INT64_MAX;
    const std::vector<ExpectedSample> retimed = ApplySegment(fresh, pin, unbounded);
    ASSERT_LE(exact.size(), retimed.size());
    EXPECT_EQ(CompareSamples(AsEvents(exact),
                             std::vector<ExpectedSample>(retimed.begin(), retimed.begin() + exact.size())),
              "")
        << "not a prefix of the frames from the resume position, retimed";
    if (exact.size() < retimed.size()) {
        const ExpectedSample& first = retimed[exact.size()];
        EXPECT_TRUE(first.HasTime && first.Start != -1 &&
                    first.Start > model.ParserTiming().StopTime - model.ParserTiming().TimeBase)
            << "the audio ends before the first block after the stop";
    }
}

enum class StateBeforeSeek { Stopped, Paused, Running };

const char* NameOf(StateBeforeSeek state) {
    return state == StateBeforeSeek::Stopped ? "stopped" : state == StateBeforeSeek::Paused ? "paused" : "running";
}

// Brings a freshly built graph into `state`; a paused or running one has
// delivered the whole file once, so the seek restarts a reader that is done.
void Enter(CSplitterGraph& graph, StateBeforeSeek state) {
    if (state == StateBeforeSeek::Stopped) return;
    ASSERT_EQ(state == StateBeforeSeek::Running ? graph.Run() : graph.Pause(), S_OK);
    ASSERT_TRUE(WaitForSegmentEnd(graph, std::vector<size_t>(graph.OutputCount(), 0), kGraphWatchdogMilliseconds));
}

// One seek of a sequence and what it must leave on every pin, worked out once
// for every state a graph may be sought in.
struct ModeledSeek {
    SeekRequest Request;
    REFERENCE_TIME SegmentStart = 0;
    REFERENCE_TIME SegmentStop = 0;
    std::map<std::string, ReferenceStream> Exact;
};

// Models the requests in turn, checking each step's expectation against the
// seeking rules.
std::vector<ModeledSeek> ModelSeeks(const std::string& path, const std::vector<SeekRequest>& requests) {
    std::vector<ModeledSeek> modeled;
    const auto whole = ReferenceStreams(path);
    EXPECT_FALSE(whole.empty());
    SeekModel model(path);
    for (size_t step = 0; step < requests.size(); ++step) {
        SCOPED_TRACE("modelling seek " + std::to_string(step));
        const std::string failure = model.Apply(requests[step]);
        EXPECT_EQ(failure, "");
        if (!failure.empty()) return {};
        for (const auto& [pin, stream] : model.Exact()) {
            SCOPED_TRACE(pin);
            CheckAgainstTheRules(model, pin, whole);
            if (pin == "Video" && !stream.Samples.empty()) {
                EXPECT_TRUE(stream.Samples.front().SyncPoint) << "the video does not start on a keyframe";
            }
        }
        modeled.push_back({requests[step], model.SegmentStart(), model.SegmentStop(), model.Exact()});
    }
    return modeled;
}

// Seeks a graph in `state` through each modelled request in turn (a stopped
// graph runs after the first) and checks every pin's segment after each.
void SeekAndCheck(const std::string& path, StateBeforeSeek state, const std::vector<ModeledSeek>& seeks) {
    SCOPED_TRACE(NameOf(state));
    ASSERT_FALSE(seeks.empty());
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    Enter(graph, state);
    bool running = state != StateBeforeSeek::Stopped;
    for (size_t step = 0; step < seeks.size(); ++step) {
        SCOPED_TRACE("seek " + std::to_string(step));
        const ModeledSeek& seek = seeks[step];
        const std::vector<size_t> before = EndFlushCounts(graph);
        ASSERT_EQ(Seek(graph, seek.Request), S_OK);
        std::vector<size_t> after = EndFlushCounts(graph);
        // A reader that runs is flushed once, whichever pin's object moved it;
        // one that does not is only moved.
        for (size_t pin = 0; pin < graph.OutputCount(); ++pin) EXPECT_EQ(after[pin], before[pin] + (running ? 1 : 0));
        if (!running) {
            ASSERT_EQ(graph.Run(), S_OK);
            running = true;
        }
        ASSERT_TRUE(WaitForSegmentEnd(graph, after, kGraphWatchdogMilliseconds));
        for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
            const std::string& name = graph.OutputName(pin);
            SCOPED_TRACE(name);
            ASSERT_EQ(seek.Exact.count(name), 1u);
            const std::vector<SinkEvent> segment = EventsAfterFlush(graph.Sink(pin)->Events(), after[pin]);
            EXPECT_EQ(CheckSegment(segment, seek.SegmentStart, seek.SegmentStop, seek.Exact.at(name).Samples, true), "");
        }
    }
}

class SplitterSeekingTest : public ::testing::TestWithParam<RealMediaFile> {};
class SplitterSeekSequenceTest : public ::testing::TestWithParam<RealMediaFile> {};

// Absolute starts across the file: the start, a cue point exactly (which
// resumes at the one before), just after it, the middle, the end and past it
// (both the end margin before the end).
TEST_P(SplitterSeekingTest, AnAbsoluteStartDeliversTheSegmentFromTheCuePointBeforeIt) {
    const std::string path = MediaPath(GetParam().Name);
    const SeekFacts facts = ReadSeekFacts(path);
    ASSERT_TRUE(facts.Opened);
    ASSERT_GT(facts.Duration, 0);
    ASSERT_EQ(facts.HasCues, GetParam().HasCues);
    const REFERENCE_TIME cue = facts.CueTimes.size() > 1 ? facts.CueTimes[1] : kOneSecond;
    const std::vector<REFERENCE_TIME> starts = {0,
                                                cue,
                                                cue + kTenMilliseconds,
                                                facts.Duration / 2,
                                                facts.Duration,
                                                facts.Duration + kOneSecond};
    std::vector<SeekRequest> requests;
    for (REFERENCE_TIME start : starts) requests.push_back({start, std::nullopt});
    const std::vector<ModeledSeek> seeks = ModelSeeks(path, requests);
    SeekAndCheck(path, StateBeforeSeek::Running, seeks);
    SeekAndCheck(path, StateBeforeSeek::Paused, seeks);
    // Before the run: each start in turn is the one sought while stopped.
    for (size_t first = 0; first < seeks.size(); ++first) {
        SCOPED_TRACE("first seek before the run: " + std::to_string(first));
        SeekAndCheck(path, StateBeforeSeek::Stopped, {seeks[first]});
    }
}

// A sequence on one graph: each seek independent of the last, a stop on its
// own (reading restarts at the file's first byte, the start stays), a start
// with a stop, a relative start (the start stays), a stop past the end.
TEST_P(SplitterSeekSequenceTest, SeeksInARowKeepWhatTheyDoNotPosition) {
    const std::string path = MediaPath(GetParam().Name);
    const SeekFacts facts = ReadSeekFacts(path);
    ASSERT_GT(facts.Duration, 0);
    const REFERENCE_TIME half = facts.Duration / 2;
    const REFERENCE_TIME third = facts.Duration / 3;
    SeekRequest relative;
    relative.RelativeStart = true;
    relative.RelativeValue = kOneSecond;
    const std::vector<SeekRequest> requests = {
        {half, std::nullopt},
        {std::nullopt, 2 * third},
        {third, half + kOneSecond / 4},
        {std::nullopt, std::nullopt},
        relative,
        {kTenMilliseconds, facts.Duration + kOneSecond},
        {std::nullopt, facts.Duration},
    };
    SeekAndCheck(path, StateBeforeSeek::Running, ModelSeeks(path, requests));
    SeekAndCheck(path, StateBeforeSeek::Stopped, ModelSeeks(path, {relative, {std::nullopt, half}}));
}

// mpeg1_mp2_subtitles: every pin kind, cues; mpeg2_ac3_dts_nocues: the
// linear estimate and the keyframe as the base; avc_aac_two_of_each: AVC with
// laced AAC; ffmpeg_avc_aac_file: ffmpeg's cues, a single point.
// With cues; without (seeks go through the index of Clusters); and without a
// duration either (the index gives it).
const RealMediaFile kSeekFiles[] = {kRealMediaFiles[0], kRealMediaFiles[1], kRealMediaFiles[3], kRealMediaFiles[8],
                                    kRealMediaFiles[9]};
const RealMediaFile kSequenceFiles[] = {kRealMediaFiles[0], kRealMediaFiles[1], kRealMediaFiles[3]};

std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Muxed, SplitterSeekingTest, ::testing::ValuesIn(kSeekFiles), FileCaseName);
INSTANTIATE_TEST_SUITE_P(Muxed, SplitterSeekSequenceTest, ::testing::ValuesIn(kSequenceFiles), FileCaseName);

ComPtr<IMediaSeeking> SeekingOf(CSinkFilter* sink) {
    ComPtr<IMediaSeeking> seeking;
    sink->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
    return seeking;
}

// The first object that takes a SetPositions moves the reader; another pin's
// answers S_FALSE and moves nothing, whatever it is asked. A graph seek, which
// reaches every pin's object, flushes each pin once.
TEST(SplitterSeekingTest, OnePinsObjectOwnsTheReaderAndTheOthersAnswerSFalse) {
    const std::string path = MediaPath("mpeg1_mp2_subtitles.mkv");
    SeekModel model(path);
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    ASSERT_EQ(graph.OutputCount(), 3u);
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);

    // The audio pin's object comes first and owns seeking from now on.
    const std::vector<size_t> before = EndFlushCounts(graph);
    LONGLONG start = kOneSecond;
    LONGLONG stop = 0;
    ASSERT_EQ(SeekingOf(graph.Sink(1))->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                     AM_SEEKING_NoPositioning),
              S_OK);
    std::vector<size_t> owned = EndFlushCounts(graph);
    for (size_t pin = 0; pin < 3; ++pin) EXPECT_EQ(owned[pin], before[pin] + 1);
    ASSERT_TRUE(WaitForSegmentEnd(graph, owned, kGraphWatchdogMilliseconds));
    ASSERT_EQ(model.Apply({kOneSecond, std::nullopt}), "");
    for (size_t pin = 0; pin < 3; ++pin) {
        SCOPED_TRACE(graph.OutputName(pin));
        EXPECT_EQ(CheckSegment(EventsAfterFlush(graph.Sink(pin)->Events(), owned[pin]), kOneSecond,
                               model.SegmentStop(), model.Exact().at(graph.OutputName(pin)).Samples, true),
                  "");
    }

    // The video and subtitle pins' objects: S_FALSE, no flush, nothing new.
    const size_t eventsBefore = graph.Sink(0)->Events().size();
    for (size_t pin : {0u, 2u}) {
        LONGLONG otherStart = 2 * kOneSecond;
        LONGLONG otherStop = 2 * kOneSecond + kOneSecond / 2;
        EXPECT_EQ(SeekingOf(graph.Sink(pin))->SetPositions(&otherStart, AM_SEEKING_AbsolutePositioning, &otherStop,
                                                           AM_SEEKING_AbsolutePositioning),
                  S_FALSE);
    }
    EXPECT_EQ(EndFlushCounts(graph), owned);
    EXPECT_EQ(graph.Sink(0)->Events().size(), eventsBefore);
    LONGLONG reported = 0;
    ASSERT_EQ(SeekingOf(graph.Sink(1))->GetStopPosition(&reported), S_OK);
    EXPECT_EQ(reported, model.SegmentStop());

    // A graph seek asks the video pin first (S_FALSE, its result), then the
    // owner: one flush per pin, the owner's segment on all of them.
    LONGLONG graphStart = 2 * kOneSecond;
    LONGLONG graphStop = 0;
    EXPECT_EQ(graph.SetPositions(&graphStart, AM_SEEKING_AbsolutePositioning, &graphStop, AM_SEEKING_NoPositioning),
              S_FALSE);
    const std::vector<size_t> moved = EndFlushCounts(graph);
    for (size_t pin = 0; pin < 3; ++pin) EXPECT_EQ(moved[pin], owned[pin] + 1);
    ASSERT_TRUE(WaitForSegmentEnd(graph, moved, kGraphWatchdogMilliseconds));
    ASSERT_EQ(model.Apply({2 * kOneSecond, std::nullopt}), "");
    for (size_t pin = 0; pin < 3; ++pin) {
        SCOPED_TRACE(graph.OutputName(pin));
        EXPECT_EQ(CheckSegment(EventsAfterFlush(graph.Sink(pin)->Events(), moved[pin]), 2 * kOneSecond,
                               model.SegmentStop(), model.Exact().at(graph.OutputName(pin)).Samples, true),
                  "");
    }
}

// The duration and stop position each pin's object reports, as the sinks pass
// them on; the current position is the renderer's to know.
TEST(SplitterSeekingTest, DurationAndPositionsAsTheFileAndTheLastSeekSetThem) {
    for (const RealMediaFile& file : kRealMediaFiles) {
        if (file.Truncated) continue;
        SCOPED_TRACE(file.Name);
        const std::string path = MediaPath(file.Name);
        // mkvmerge -J reports the Segment's Duration in nanoseconds, when there is one.
        const nlohmann::json probe = ReadJsonFile(std::string(QUOR_MEDIA_DIR) + "/" +
                                                  std::string(file.Name).substr(0, std::string(file.Name).rfind('.')) +
                                                  ".mkvmerge.json");
        ASSERT_FALSE(probe.is_discarded());
        const auto& properties = probe["container"]["properties"];
        REFERENCE_TIME duration = properties.contains("duration") ? properties["duration"].get<int64_t>() / 100 : 0;
        // Without a Duration or cues, the index of Clusters gives the last block's end.
        const bool fromIndex = duration == 0 && !file.HasCues;
        if (fromIndex) {
            duration = ReadSeekFacts(path).Duration;
            EXPECT_GT(duration, 0);
        }
        CSplitterGraph graph;
        std::string reason;
        ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
        for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
            SCOPED_TRACE(graph.OutputName(pin));
            ComPtr<IMediaSeeking> seeking = SeekingOf(graph.Sink(pin));
            ASSERT_TRUE(seeking);
            LONGLONG value = -5;
            EXPECT_EQ(seeking->GetDuration(&value), S_OK);
            EXPECT_EQ(value, duration);
            // Without a duration there is no stop.
            EXPECT_EQ(seeking->GetStopPosition(&value), S_OK);
            EXPECT_EQ(value, duration > 0 ? duration : 0x7FFFFFFFFFFFFFFF);
            DWORD capabilities = 0;
            EXPECT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
            EXPECT_EQ(capabilities, static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                                       AM_SEEKING_CanGetDuration));
            EXPECT_EQ(seeking->GetCurrentPosition(&value), E_NOTIMPL);
        }
        if (duration == 0) continue;  // seeking in such a file is a case of its own
        // A stop, once set through the owner, is its stop position.
        ComPtr<IMediaSeeking> owner = SeekingOf(graph.Sink(0));
        LONGLONG start = duration / 4;
        LONGLONG stop = duration / 2;
        ASSERT_EQ(owner->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
                  S_OK);
        LONGLONG current = -5;
        LONGLONG reportedStop = -5;
        EXPECT_EQ(owner->GetPositions(&current, &reportedStop), S_OK);
        EXPECT_EQ(current, 0);
        EXPECT_EQ(reportedStop, duration / 2);
        EXPECT_EQ(owner->GetStopPosition(&reportedStop), S_OK);
        EXPECT_EQ(reportedStop, duration / 2);
        LONGLONG earliest = -5;
        LONGLONG latest = -5;
        EXPECT_EQ(owner->GetAvailable(&earliest, &latest), S_OK);
        EXPECT_EQ(earliest, duration / 4);
        EXPECT_EQ(latest, duration);
        EXPECT_EQ(owner->GetDuration(&latest), S_OK);
        EXPECT_EQ(latest, duration);
    }
}

// Without a duration, a start is not the end margin before time 0: with cues
// the seek lands where it was asked; without cues nothing can be placed, the
// seek fails, and nothing moves.
constexpr uint64_t kVideo = 1, kAudio = 2;

Bytes Tagged(uint8_t tag) {
    Bytes payload(64, tag);
    payload[1] = 0x5A;
    return payload;
}

// Clusters at 0, 1 and 2 s: a video keyframe at +0 and a delta at +0.5 s, an
// audio frame at each; a video cue point per Cluster; no Duration.
BuiltFile IndexedFileWithoutDuration() {
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo), AudioTrack(kAudio)};
    std::vector<CueSpec> cues;
    for (uint64_t index = 0; index < 3; ++index) {
        const uint8_t tag = static_cast<uint8_t>(0x10 * (index + 1));
        spec.Clusters.push_back(SimpleCluster(1000 * index, {{kVideo, 0, true, Tagged(tag)},
                                                             {kAudio, 0, true, Tagged(tag + 1)},
                                                             {kVideo, 500, false, Tagged(tag + 2)},
                                                             {kAudio, 500, true, Tagged(tag + 3)}}));
        cues.push_back({1000 * index, kVideo, index});
    }
    spec.Cues = cues;
    return BuildFile(spec);
}

TEST(SplitterSeekingTest, WithoutADurationAStartStaysWhereItWasAsked) {
    const BuiltFile file = IndexedFileWithoutDuration();
    const std::string path = ScratchFilePath("seek_without_duration.mkv");
    {
        std::ofstream output(path, std::ios::binary);
        output.write(reinterpret_cast<const char*>(file.Data.data()), static_cast<std::streamsize>(file.Data.size()));
    }
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    ASSERT_EQ(OutputNames(graph), (std::vector<std::string>{"Video", "Audio"}));
    ComPtr<IMediaSeeking> owner = SeekingOf(graph.Sink(0));
    LONGLONG duration = -5;
    ASSERT_EQ(owner->GetDuration(&duration), S_OK);
    ASSERT_EQ(duration, 0);
    LONGLONG segmentStop = -5;
    ASSERT_EQ(owner->GetStopPosition(&segmentStop), S_OK);
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    EXPECT_EQ(SamplesOf(graph.Sink(0)->Events()).size(), 6u);  // no duration bounds the playback

    struct Delivered {
        REFERENCE_TIME Start;
        bool Sync;
        uint8_t Tag;
    };
    const struct {
        REFERENCE_TIME Start;
        std::vector<Delivered> Video;
        std::vector<Delivered> Audio;
    } cases[] = {
        // From the 1-s cue point, measured from 1.5 s: the keyframe before the
        // start opens the video; what precedes the start is preroll.
        {15000000,
         {{-5000000, true, 0x20}, {0, false, 0x22}, {5000000, true, 0x30}, {10000000, false, 0x32}},
         {{-5000000, true, 0x21}, {0, true, 0x23}, {5000000, true, 0x31}, {10000000, true, 0x33}}},
        // Past the last cue point: resumes there; no end to go back from.
        {30000000, {{-10000000, true, 0x30}, {-5000000, false, 0x32}}, {{-10000000, true, 0x31}, {-5000000, true, 0x33}}},
        // A cue point exactly: the one before it.
        {10000000,
         {{-10000000, true, 0x10}, {-5000000, false, 0x12}, {0, true, 0x20}, {5000000, false, 0x22},
          {10000000, true, 0x30}, {15000000, false, 0x32}},
         {{-10000000, true, 0x11}, {-5000000, true, 0x13}, {0, true, 0x21}, {5000000, true, 0x23},
          {10000000, true, 0x31}, {15000000, true, 0x33}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE("start " + std::to_string(testCase.Start));
        const std::vector<size_t> before = EndFlushCounts(graph);
        LONGLONG start = testCase.Start;
        LONGLONG stop = 0;
        ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK);
        std::vector<size_t> after = before;
        for (size_t& count : after) ++count;
        EXPECT_EQ(EndFlushCounts(graph), after);
        ASSERT_TRUE(WaitForSegmentEnd(graph, after, kGraphWatchdogMilliseconds));
        LONGLONG earliest = -5;
        EXPECT_EQ(owner->GetAvailable(&earliest, nullptr), S_OK);
        EXPECT_EQ(earliest, testCase.Start);
        for (size_t pin = 0; pin < 2; ++pin) {
            SCOPED_TRACE(graph.OutputName(pin));
            const std::vector<Delivered>& wanted = pin == 0 ? testCase.Video : testCase.Audio;
            std::vector<ExpectedSample> expected;
            for (const Delivered& sample : wanted) {
                ExpectedSample one;
                one.HasTime = true;
                one.Start = sample.Start;
                one.Stop = sample.Start + 1;  // SimpleBlocks carry no duration
                one.SyncPoint = sample.Sync;
                one.Preroll = sample.Start < 0;
                one.Size = 64;
                Bytes payload = Tagged(sample.Tag);
                one.PayloadMd5 = QuorHost::Md5::HexDigest(payload.data(), payload.size());
                expected.push_back(one);
            }
            // The segment's stop is the seeking object's stop position.
            EXPECT_EQ(CheckSegment(EventsAfterFlush(graph.Sink(pin)->Events(), after[pin]), testCase.Start,
                                   segmentStop, expected, true),
                      "");
        }
    }
    std::remove(path.c_str());
}

// Without a duration, cues or Clusters the index can walk (the first has no
// ClusterTimecode), a file cannot be sought.
TEST(SplitterSeekingTest, WithoutADurationOrCuesOrAWalkableIndexASeekFailsAndNothingMoves) {
    FileSpec spec;
    spec.Tracks = {VideoTrack(1), AudioTrack(2)};
    ClusterBuilder untimed;
    untimed.AddSimpleBlock(1, 0, kKeyframeFlag, Bytes(100, 1));
    spec.Clusters.push_back(untimed.Finish());
    for (uint64_t index = 1; index < 4; ++index) {
        spec.Clusters.push_back(SimpleCluster(index * 1000, {{1, 0, true, Bytes(100, uint8_t(index))},
                                                             {2, 0, true, Bytes(50, uint8_t(index))}}));
    }
    const std::string path = ScratchFilePath("unwalkable.mkv");
    {
        const Bytes bytes = BuildFile(spec).Data;
        std::ofstream output(path, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(output);
    }
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    const std::vector<size_t> before = EndFlushCounts(graph);
    std::vector<size_t> eventCounts;
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) eventCounts.push_back(graph.Sink(pin)->Events().size());
    ComPtr<IMediaSeeking> owner = SeekingOf(graph.Sink(0));
    LONGLONG start = kOneSecond;
    LONGLONG stop = 0;
    EXPECT_EQ(owner->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), E_FAIL);
    EXPECT_EQ(EndFlushCounts(graph), before);
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) EXPECT_EQ(graph.Sink(pin)->Events().size(), eventCounts[pin]);
    // The refused request leaves the announced start where it was, so the
    // next run announces the start its samples have.
    LONGLONG earliest = -5;
    EXPECT_EQ(owner->GetAvailable(&earliest, nullptr), S_OK);
    EXPECT_EQ(earliest, 0);
    ASSERT_EQ(graph.Stop(), S_OK);
    graph.ResetSinks();
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        const std::vector<SinkEvent> events = graph.Sink(pin)->Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().EventKind, SinkEvent::Kind::NewSegment);
        EXPECT_EQ(events.front().Start, 0);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace QuorTest
