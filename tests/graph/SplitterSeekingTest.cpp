// Seeking the whole graph (file source → splitter → one sink per pin)
// through the sinks' IMediaSeeking, as a graph manager does: the segment
// announced on every pin, what each pin delivers from the resume position
// (ffprobe's packets of the file under the seeking rules SeekModel writes
// out), the end margin, stop-only and relative requests, one seeking object
// owning the one reader, the positions reported, files without cues or
// without a duration, and Opus resuming its pre-roll before the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Models the requests in turn.
std::vector<ModeledSeek> ModelSeeks(const std::string& path, const std::vector<SeekRequest>& requests) {
    std::vector<ModeledSeek> modeled;
    SeekModel model(path);
    for (size_t step = 0; step < requests.size(); ++step) {
        SCOPED_TRACE("modelling seek " + std::to_string(step));
        const std::string failure = model.Apply(requests[step]);
        EXPECT_EQ(failure, "");
        if (!failure.empty()) return {};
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

class SplitterSeekSequenceTest : public ::testing::TestWithParam<RealMediaFile> {};

constexpr REFERENCE_TIME kNoStop = -1;

// One seek on a freshly opened graph in a given state: a paused or running
// one has delivered the whole file, a stopped one runs after the seek.
const struct SeekCase {
    const char* File;
    REFERENCE_TIME Start;
    REFERENCE_TIME Stop;
    StateBeforeSeek State;
    const char* What;
} kSeekCases[] = {
    // Every pin kind; a video cue point every 0.48 s; 3.004 s.
    {"mpeg1_mp2_subtitles.mkv", 0, kNoStop, StateBeforeSeek::Running, "the start"},
    {"mpeg1_mp2_subtitles.mkv", 4800000, kNoStop, StateBeforeSeek::Paused, "a cue point: resumes at the one before"},
    {"mpeg1_mp2_subtitles.mkv", 4900000, kNoStop, StateBeforeSeek::Stopped, "just after a cue point"},
    {"mpeg1_mp2_subtitles.mkv", 15000000, 20000000, StateBeforeSeek::Running, "a stop between cue points"},
    {"mpeg1_mp2_subtitles.mkv", 30040000, kNoStop, StateBeforeSeek::Running, "the end: the margin before it"},
    {"mpeg1_mp2_subtitles.mkv", 40000000, 60000000, StateBeforeSeek::Stopped, "past the end, a stop past it"},
    // AVC with laced AAC; cue points at 0, 1 and 2 s; 3.065 s.
    {"avc_aac_two_of_each.mkv", 10000000, kNoStop, StateBeforeSeek::Running, "a cue point"},
    {"avc_aac_two_of_each.mkv", 15000000, kNoStop, StateBeforeSeek::Stopped, "between cue points"},
    {"avc_aac_two_of_each.mkv", 5000000, 12000000, StateBeforeSeek::Paused, "a stop inside an AAC lace"},
    {"avc_aac_two_of_each.mkv", 25000000, 28000000, StateBeforeSeek::Running, "a stop after the last cue point"},
    {"avc_aac_two_of_each.mkv", 30650000, kNoStop, StateBeforeSeek::Paused, "the end"},
    // ffmpeg's cues: one point, at the first Cluster's 21 ms, whose AAC
    // starts before it; 3.021 s.
    {"ffmpeg_avc_aac_file.mkv", 15000000, kNoStop, StateBeforeSeek::Running, "the middle"},
    {"ffmpeg_avc_aac_file.mkv", 0, 10000000, StateBeforeSeek::Stopped, "a stop, no cue point after it"},
    // No cues: the index of Clusters, timed as through cues. Clusters at
    // 0, 0.4, 0.88 s ... 2.8 s, each with its keyframe 80 ms after its
    // timestamp; 3.008 s.
    {"mpeg2_ac3_dts_nocues.mkv", 0, kNoStop, StateBeforeSeek::Stopped, "the start"},
    {"mpeg2_ac3_dts_nocues.mkv", 15000000, kNoStop, StateBeforeSeek::Running, "the middle"},
    {"mpeg2_ac3_dts_nocues.mkv", 9000000, kNoStop, StateBeforeSeek::Running,
     "after a Cluster's timestamp, before its keyframe: the Cluster before"},
    {"mpeg2_ac3_dts_nocues.mkv", 5000000, 20000000, StateBeforeSeek::Paused, "a stop: the next keyframe's Cluster"},
    {"mpeg2_ac3_dts_nocues.mkv", 30080000, kNoStop, StateBeforeSeek::Running, "the end"},
    // No cues and no Duration (a pipe's output): the index gives the end
    // too (its last block's); the first Cluster at 40 ms, keyframes at 0.52,
    // 1.0, 1.48 s ... of the Segment, each in a Cluster that begins before it.
    {"ffmpeg_pipe.mkv", 12000000, kNoStop, StateBeforeSeek::Running, "between keyframes"},
    {"ffmpeg_pipe.mkv", 4800000, 19200000, StateBeforeSeek::Stopped, "a keyframe's time exactly, a stop at one"},
    {"ffmpeg_pipe.mkv", 40000000, kNoStop, StateBeforeSeek::Paused, "past the end the index gives"},
};

TEST(SplitterSeekingTest, EachSeekDeliversTheFilesPacketsUnderTheSeekingRules) {
    for (const SeekCase& testCase : kSeekCases) {
        SCOPED_TRACE(std::string(testCase.File) + ": " + testCase.What);
        const std::string path = MediaPath(testCase.File);
        SeekRequest request{testCase.Start, std::nullopt};
        if (testCase.Stop != kNoStop) request.Stop = testCase.Stop;
        const std::vector<ModeledSeek> seek = ModelSeeks(path, {request});
        ASSERT_EQ(seek.size(), 1u);
        // The video of a segment that holds any starts on its keyframe.
        const auto video = seek.front().Exact.find("Video");
        ASSERT_NE(video, seek.front().Exact.end());
        if (!video->second.Samples.empty()) {
            EXPECT_TRUE(video->second.Samples.front().SyncPoint);
        }
        SeekAndCheck(path, testCase.State, seek);
    }
}

// A sequence on one graph: each seek independent of the last, a stop on its
// own (reading restarts at the file's first byte, the start stays), a start
// with a stop, a relative start (the start stays), a stop past the end, and
// a stop at the duration after one inside: the file plays to its end.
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
        {0, third},
        {0, facts.Duration},
    };
    SeekAndCheck(path, StateBeforeSeek::Running, ModelSeeks(path, requests));
    SeekAndCheck(path, StateBeforeSeek::Stopped, ModelSeeks(path, {relative, {std::nullopt, half}}));
}

// mpeg1_mp2_subtitles: every pin kind, cues; avc_aac_two_of_each: AVC with
// laced AAC; mpeg2_ac3_dts_nocues: no cues, the index of Clusters;
// ffmpeg_pipe: no cues and no Duration, the index giving the end too.
const RealMediaFile kSequenceFiles[] = {kRealMediaFiles[0], kRealMediaFiles[1], kRealMediaFiles[3], kRealMediaFiles[9]};

std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Muxed, SplitterSeekSequenceTest, ::testing::ValuesIn(kSequenceFiles), FileCaseName);

ComPtr<IMediaSeeking> SeekingOf(CSinkFilter* sink) {
    ComPtr<IMediaSeeking> seeking;
    sink->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
    return seeking;
}

// The payloads of a file's Opus packets as ffprobe lists them, and the
// track's SeekPreRoll as mkvinfo shows it ("Seek pre-roll: HH:MM:SS.NNNNNNNNN").
struct OpusReference {
    std::vector<std::string> PacketMd5s;
    REFERENCE_TIME SeekPreRoll = 0;
};

OpusReference ReadOpusReference(const std::string& name) {
    const std::string stem = std::string(QUOR_MEDIA_DIR) + "/" + name.substr(0, name.rfind('.'));
    const nlohmann::json mkvmerge = ReadJsonFile(stem + ".mkvmerge.json");
    const nlohmann::json probe = ReadJsonFile(stem + ".packets.json");
    OpusReference reference;
    if (mkvmerge.is_discarded() || probe.is_discarded()) return reference;
    const nlohmann::json& tracks = mkvmerge["tracks"];
    for (const nlohmann::json& packet : probe["packets"]) {
        const size_t stream = packet["stream_index"].get<size_t>();
        if (stream < tracks.size() && tracks[stream]["properties"]["codec_id"] == "A_OPUS") {
            reference.PacketMd5s.push_back(packet["data_hash"].get<std::string>().substr(4));  // after "MD5:"
        }
    }
    static const std::string kLabel = "+ Seek pre-roll: ";
    const std::string tree = ReadTextFile(stem + ".mkvinfo.txt");
    const size_t label = tree.find(kLabel);
    unsigned hours = 0, minutes = 0, seconds = 0;
    unsigned long long nanoseconds = 0;
    if (label != std::string::npos &&
        std::sscanf(tree.c_str() + label + kLabel.size(), "%u:%u:%u.%9llu", &hours, &minutes, &seconds, &nanoseconds) == 4) {
        reference.SeekPreRoll =
            static_cast<REFERENCE_TIME>((((hours * 60ull + minutes) * 60ull + seconds) * 1000000000ull + nanoseconds) / 100);
    }
    return reference;
}

// Opus decodes correctly only after SeekPreRoll of audio. A seek to half the
// pre-roll past a keyframe (so past a cue point) must resume the audio at
// least the pre-roll before the target, each sample before the target marked
// preroll and none after it, with the times the whole file's playback
// gives those frames, and deliver the track to its end as ffprobe lists it.
// A copy without cues is sought through the index of Clusters, which must
// go back as far; its packets are those of the file it was remuxed from.
TEST(SplitterSeekingTest, OpusAudioResumesItsSeekPreRollBeforeTheTarget) {
    const struct {
        const char* Name;
        const char* ReferencesOf;
    } files[] = {
        {"ffmpeg_hevc_opus.mkv", "ffmpeg_hevc_opus.mkv"},
        {"vp9_opus.mkv", "vp9_opus.mkv"},
        {"clustered/vp9_opus.nocues.mkv", "vp9_opus.mkv"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.Name);
        const std::string path = MediaPath(file.Name);
        const OpusReference reference = ReadOpusReference(file.ReferencesOf);
        ASSERT_FALSE(reference.PacketMd5s.empty());
        ASSERT_GT(reference.SeekPreRoll, 0);
        const auto whole = ReferenceStreams(path);
        ASSERT_EQ(whole.count("Video") + whole.count("Audio"), 2u);
        const std::vector<ExpectedSample>& wholeAudio = whole.at("Audio").Samples;
        ASSERT_FALSE(wholeAudio.empty());
        // The last keyframe with the pre-roll before it and audio after it.
        REFERENCE_TIME keyframe = -1;
        for (const ExpectedSample& sample : whole.at("Video").Samples) {
            if (sample.SyncPoint && sample.HasTime && sample.Start > reference.SeekPreRoll &&
                sample.Start < wholeAudio.back().Start) {
                keyframe = sample.Start;
            }
        }
        ASSERT_GT(keyframe, 0);
        const REFERENCE_TIME target = keyframe + reference.SeekPreRoll / 2;

        CSplitterGraph graph;
        std::string reason;
        ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
        ASSERT_EQ(Seek(graph, {target, std::nullopt}), S_OK);
        const std::vector<size_t> flushes = EndFlushCounts(graph);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(WaitForSegmentEnd(graph, flushes, kGraphWatchdogMilliseconds));
        size_t audioPin = graph.OutputCount();
        for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
            if (graph.OutputName(pin) == "Audio") audioPin = pin;
        }
        ASSERT_LT(audioPin, graph.OutputCount());
        const std::vector<SinkEvent> samples = SamplesOf(EventsAfterFlush(graph.Sink(audioPin)->Events(), flushes[audioPin]));
        ASSERT_FALSE(samples.empty());

        // Times count from the target. Every packet of a lace is timed too (by
        // the durations its TOC byte gives), so none before the target goes
        // out unmarked.
        EXPECT_LE(samples.front().Start, -reference.SeekPreRoll);
        for (size_t index = 0; index < samples.size(); ++index) {
            ASSERT_TRUE(samples[index].HasTime) << "sample " << index;
            EXPECT_EQ(samples[index].Preroll, samples[index].Start < 0) << "sample " << index;
        }
        ASSERT_LE(samples.size(), wholeAudio.size());
        ASSERT_LE(samples.size(), reference.PacketMd5s.size());
        const size_t wholeFirst = wholeAudio.size() - samples.size();
        const size_t packetFirst = reference.PacketMd5s.size() - samples.size();
        for (size_t index = 0; index < samples.size(); ++index) {
            SCOPED_TRACE("sample " + std::to_string(index));
            ASSERT_EQ(samples[index].PayloadMd5, reference.PacketMd5s[packetFirst + index]);
            const ExpectedSample& played = wholeAudio[wholeFirst + index];
            ASSERT_TRUE(played.HasTime);
            ASSERT_EQ(samples[index].Start, played.Start - target);
        }
    }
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
        // On the samples' timeline, which starts at the first Cluster's timestamp.
        const REFERENCE_TIME origin = ProbedFile(path).FirstClusterTime();
        if (duration > origin) duration -= origin;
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
        // start opens the video, what precedes the start is preroll; the
        // audio (AC-3, which needs no priming) starts at the start.
        {15000000,
         {{-5000000, true, 0x20}, {0, false, 0x22}, {5000000, true, 0x30}, {10000000, false, 0x32}},
         {{0, true, 0x23}, {5000000, true, 0x31}, {10000000, true, 0x33}}},
        // Past the last cue point: resumes there; no end to go back from.
        {30000000, {{-10000000, true, 0x30}, {-5000000, false, 0x32}}, {}},
        // A cue point exactly: the one before it.
        {10000000,
         {{-10000000, true, 0x10}, {-5000000, false, 0x12}, {0, true, 0x20}, {5000000, false, 0x22},
          {10000000, true, 0x30}, {15000000, false, 0x32}},
         {{0, true, 0x21}, {5000000, true, 0x23}, {10000000, true, 0x31}, {15000000, true, 0x33}}},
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
