// The whole graph under bounded loops of seeks, state changes and track
// switches, issued as fast as the test thread can while the reader delivers:
// every wait is bounded by the watchdog, so a deadlock fails the test; each
// piece delivered between two flushes or state changes is the start of what
// it should be (nothing lost, duplicated or out of place inside it), some
// are let run until every pin has begun so that interrupted pieces show their
// first samples (the video its keyframe) and not only nothing, and a final
// pass from the start delivers exactly the file's packets; the sinks hold their last few samples throughout,
// and none changes while held. Expectations come from ffprobe's packets of the file and
// the seeking rules (SeekModel). Seeded, so a failing run can be replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

#include "CMKVParser.h"
#include "ComPtr.h"
#include "SplitterGraphSupport.h"
#include "../../include/IMKVControl.h"

namespace QuorTest {
namespace {

constexpr uint32_t kSeed = 20261223;
constexpr REFERENCE_TIME kOneSecond = 10000000;
constexpr REFERENCE_TIME kWholeFileSegmentStop = 0x7FFFFFFFFFFFFFFF;

// Small, with cues, three pins, laced AAC, two tracks of each switchable kind.
const char kFile[] = "avc_aac_two_of_each.mkv";

// The file is one input window, whose samples reach the pins at once: a
// sink as slow as a renderer lets a seek or stop land after every pin has
// begun and before that one has ended.
constexpr DWORD kRendererDelayMilliseconds = 1;

void SlowTheFirstSink(CSplitterGraph& graph) {
    if (graph.OutputCount() > 0) {
        graph.Sink(0)->SetReceiveDelay(kRendererDelayMilliseconds);
    }
}

// The sinks hold their last few samples, as decoders do, through every stop
// (a flush gives them back); at the end none may have changed meanwhile.
constexpr size_t kSamplesHeldBySinks = 4;

void HoldInEverySink(CSplitterGraph& graph) {
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        graph.Sink(pin)->SetHeldSampleCount(kSamplesHeldBySinks);
    }
}

void ExpectTheHeldSamplesUnchanged(CSplitterGraph& graph) {
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        graph.Sink(pin)->ReleaseHeldSamples();
        EXPECT_EQ(graph.Sink(pin)->HeldSamplesChanged(), 0) << graph.OutputName(pin);
    }
}

// Lets the reader run on for a moment of random length, so that the next
// request lands anywhere in its delivery: a few yields, never a sleep.
void LetTheReaderRun(std::mt19937& random) {
    const int yields = std::uniform_int_distribution<int>(0, 200)(random);
    for (int count = 0; count < yields; ++count) std::this_thread::yield();
}

// The last complete pass: a seek to the start, which resumes at the first
// Cluster with the time base 0, delivers the file's reference on every pin.
void ExpectAFullPassFromTheStart(CSplitterGraph& graph, const std::map<std::string, ReferenceStream>& reference,
                                 REFERENCE_TIME segmentStop) {
    LONGLONG start = 0;
    LONGLONG stop = 0;
    std::vector<size_t> flushes = EndFlushCounts(graph);
    ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK);
    for (size_t& count : flushes) ++count;
    ASSERT_EQ(EndFlushCounts(graph), flushes);
    ASSERT_TRUE(WaitForSegmentEnd(graph, flushes, kGraphWatchdogMilliseconds));
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        SCOPED_TRACE(graph.OutputName(pin));
        EXPECT_EQ(CheckSegment(EventsAfterFlush(graph.Sink(pin)->Events(), flushes[pin]), 0, segmentStop,
                               reference.at(graph.OutputName(pin)).Samples, true),
                  "");
    }
}

// 200 seeks to random starts while the graph runs, most before the last one's
// segment has ended, a quarter of those once every pin has begun. Each seek
// flushes every pin once; what each pin receives after that flush, up to the
// next one, starts as the seek's segment does.
TEST(SplitterStressTest, RandomSeeksWhileRunning) {
    const std::string path = MediaPath(kFile);
    const auto reference = ProbedStreams(path);
    ASSERT_FALSE(reference.empty());
    std::mt19937 random(kSeed);
    SeekModel model(path);
    const REFERENCE_TIME duration = model.File().Duration;
    ASSERT_GT(duration, 0);

    // The expected segments of a dozen starts across the file and past its
    // end, worked out once; the seeks pick among them.
    struct Target {
        REFERENCE_TIME Start;
        REFERENCE_TIME SegmentStart;
        std::map<std::string, ReferenceStream> Expected;
    };
    std::vector<Target> targets;
    for (int step = 0; step < 12; ++step) {
        const REFERENCE_TIME start = (duration + kOneSecond / 2) * step / 11;
        ASSERT_EQ(model.Apply({start, std::nullopt}), "");
        targets.push_back({start, model.SegmentStart(), model.Exact()});
    }

    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    SlowTheFirstSink(graph);
    HoldInEverySink(graph);
    ASSERT_EQ(graph.Run(), S_OK);
    const std::vector<size_t> firstFlushes = EndFlushCounts(graph);
    std::vector<size_t> chosen;
    std::vector<bool> begun;
    constexpr int kSeeks = 200;
    for (int seek = 0; seek < kSeeks; ++seek) {
        const size_t target = std::uniform_int_distribution<size_t>(0, targets.size() - 1)(random);
        chosen.push_back(target);
        LONGLONG start = targets[target].Start;
        LONGLONG stop = 0;
        ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK)
            << "seek " << seek;
        // One in four segments is let run to its end, one in four until
        // every pin has begun.
        const int wait = std::uniform_int_distribution<int>(0, 3)(random);
        begun.push_back(wait == 1);
        if (wait == 0) {
            ASSERT_TRUE(WaitForSegmentEnd(graph, EndFlushCounts(graph), kGraphWatchdogMilliseconds)) << "seek " << seek;
        } else if (wait == 1) {
            ASSERT_TRUE(WaitForSegmentStart(graph, EndFlushCounts(graph), kGraphWatchdogMilliseconds)) << "seek " << seek;
        } else {
            LetTheReaderRun(random);
        }
    }
    const std::vector<size_t> lastFlushes = EndFlushCounts(graph);
    ASSERT_TRUE(WaitForSegmentEnd(graph, lastFlushes, kGraphWatchdogMilliseconds));

    // Segments interrupted after every pin had begun: their first samples
    // (the video's keyframe) are checked, not only empty pieces.
    size_t interruptedAfterTheStart = 0;
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        const std::string& name = graph.OutputName(pin);
        SCOPED_TRACE(name);
        // The reader moved once per seek: one flush each on every pin.
        ASSERT_EQ(lastFlushes[pin], firstFlushes[pin] + kSeeks);
        const std::vector<SinkEvent> events = graph.Sink(pin)->Events();
        for (int seek = 0; seek < kSeeks; ++seek) {
            const Target& target = targets[chosen[seek]];
            const std::vector<SinkEvent> segment = EventsAfterFlush(events, firstFlushes[pin] + seek + 1);
            // A segment that has its end of stream is whole.
            const bool complete = CountEvents(segment, SinkEvent::Kind::EndOfStream) != 0;
            EXPECT_EQ(CheckSegment(segment, target.SegmentStart, duration, target.Expected.at(name).Samples, complete),
                      "")
                << "seek " << seek << " to " << target.Start;
            if (begun[seek] && !complete) ++interruptedAfterTheStart;
        }
    }
    EXPECT_GT(interruptedAfterTheStart, 0u) << "no segment was interrupted after its start";
    // No filter gave up on the way.
    LONG code = 0;
    HRESULT abortCode = S_OK;
    graph.Graph()->WaitForCompletion(0, &code, &abortCode);
    EXPECT_NE(code, EC_ERRORABORT) << std::hex << abortCode;
    ExpectAFullPassFromTheStart(graph, reference, duration);
    ExpectTheHeldSamplesUnchanged(graph);
}

// 100 rounds of stop, pause and run in random order, each run let go for a
// random while, until every pin has begun, or to its end. After each stop,
// what every pin received since the last stop is the start of the file's
// packets (a run from stopped starts over at the first Cluster).
TEST(SplitterStressTest, StopPauseRunCycles) {
    const std::string path = MediaPath(kFile);
    const auto reference = ProbedStreams(path);
    ASSERT_FALSE(reference.empty());
    std::mt19937 random(kSeed + 1);
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    SlowTheFirstSink(graph);
    HoldInEverySink(graph);
    constexpr int kCycles = 100;
    // Runs stopped after every pin had begun: their first samples are checked.
    size_t interruptedAfterTheStart = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // Paused or running, and back and forth a few times.
        const int changes = std::uniform_int_distribution<int>(1, 4)(random);
        for (int change = 0; change < changes; ++change) {
            const bool run = std::uniform_int_distribution<int>(0, 1)(random) == 1;
            ASSERT_EQ(run ? graph.Run() : graph.Pause(), S_OK);
            LetTheReaderRun(random);
        }
        const int wait = std::uniform_int_distribution<int>(0, 2)(random);
        const std::vector<size_t> noFlushes(graph.OutputCount(), 0);
        if (wait == 0) {
            ASSERT_TRUE(WaitForSegmentEnd(graph, noFlushes, kGraphWatchdogMilliseconds));
        } else if (wait == 1) {
            ASSERT_TRUE(WaitForSegmentStart(graph, noFlushes, kGraphWatchdogMilliseconds));
        }
        ASSERT_EQ(graph.Stop(), S_OK);
        // Stopped: nothing arrives any more; what did is a prefix of the file.
        for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
            const std::vector<SinkEvent> events = graph.Sink(pin)->Events();
            EXPECT_EQ(CountEvents(events, SinkEvent::Kind::BeginFlush), 0u) << graph.OutputName(pin);
            const bool complete = CountEvents(events, SinkEvent::Kind::EndOfStream) != 0;
            EXPECT_EQ(CheckSegment(events, 0, kWholeFileSegmentStop, reference.at(graph.OutputName(pin)).Samples,
                                   complete),
                      "")
                << graph.OutputName(pin);
            if (wait == 1 && !complete) ++interruptedAfterTheStart;
        }
        graph.ResetSinks();
    }
    EXPECT_GT(interruptedAfterTheStart, 0u) << "no run was stopped after its start";
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        SCOPED_TRACE(graph.OutputName(pin));
        EXPECT_EQ(CheckSegment(graph.Sink(pin)->Events(), 0, kWholeFileSegmentStop,
                               reference.at(graph.OutputName(pin)).Samples, true),
                  "");
    }
    ExpectTheHeldSamplesUnchanged(graph);
}

ComPtr<IMKVAudioControl> AudioControl(IBaseFilter* splitter) {
    ComPtr<IMKVAudioControl> control;
    splitter->QueryInterface(IID_IMKVAudioControl, reinterpret_cast<void**>(control.GetAddressOf()));
    return control;
}

ComPtr<IMKVSubtitleControl> SubtitleControl(IBaseFilter* splitter) {
    ComPtr<IMKVSubtitleControl> control;
    splitter->QueryInterface(IID_IMKVSubtitleControl, reinterpret_cast<void**>(control.GetAddressOf()));
    return control;
}

// One pin's segment with track switches inside: pieces, each opened by a new
// segment and a discontinuity, the first piece's track the one delivered
// when the segment began, each later piece's first sample carrying its
// track's type. Each piece is a run of consecutive samples of its track's
// reference. (Where a piece ends is not known here: a switch to a track that
// has no frame before the next switch leaves no piece.) An empty string, else
// what is wrong.
std::string CheckSwitchedSegment(const std::vector<SinkEvent>& segment, REFERENCE_TIME segmentStop,
                                 const std::vector<std::vector<ExpectedSample>>& tracks,
                                 const std::vector<CMediaType>& types) {
    std::vector<std::vector<SinkEvent>> pieces;
    bool ended = false;
    for (const SinkEvent& event : segment) {
        switch (event.EventKind) {
            case SinkEvent::Kind::NewSegment:
                if (event.Start != 0 || event.Stop != segmentStop) return "a new segment of other times";
                pieces.emplace_back();
                break;
            case SinkEvent::Kind::Sample:
                if (pieces.empty()) return "a sample before a new segment";
                if (event.Discontinuity != pieces.back().empty()) return "a discontinuity inside a piece";
                if (event.HasMediaType && !pieces.back().empty()) return "a type inside a piece";
                pieces.back().push_back(event);
                break;
            case SinkEvent::Kind::EndOfStream:
                ended = true;
                break;
            default:
                return "a flush inside the segment";
        }
    }
    if (!ended) return "no end of stream";
    for (size_t piece = 0; piece < pieces.size(); ++piece) {
        const std::vector<SinkEvent>& samples = pieces[piece];
        if (samples.empty()) return "an empty piece";
        // Its track: by the type it carries, else whichever track it is a run of.
        std::vector<size_t> candidates;
        for (size_t track = 0; track < tracks.size(); ++track) {
            if (!samples.front().HasMediaType || samples.front().AttachedType == types[track]) candidates.push_back(track);
        }
        if (piece > 0 && !samples.front().HasMediaType) return "piece " + std::to_string(piece) + " carries no type";
        bool matched = false;
        for (size_t track : candidates) {
            const std::vector<ExpectedSample>& all = tracks[track];
            for (size_t offset = 0; offset + samples.size() <= all.size() && !matched; ++offset) {
                if (all[offset].PayloadMd5 != samples.front().PayloadMd5) continue;
                matched = CompareSamples(samples, std::vector<ExpectedSample>(all.begin() + offset,
                                                                              all.begin() + offset + samples.size())) ==
                          "";
            }
        }
        if (!matched) return "piece " + std::to_string(piece) + " is no run of its track";
    }
    return "";
}

// 60 passes from the start, each with random audio and subtitle selections
// made while the reader delivers (and the current tracks asked meanwhile).
// A selection that changes a track restarts delivery where the reader is:
// after the last one, each pin's segment is a run of its track from there,
// the switched pins' carrying the new type where it differs.
TEST(SplitterStressTest, TrackSwitchesDuringPlayback) {
    const std::string path = MediaPath(kFile);
    const auto reference = ProbedStreams(path);
    ASSERT_FALSE(reference.empty());
    std::mt19937 random(kSeed + 2);
    struct Switchable {
        const char* Pin;
        int32_t Kind;
        std::vector<std::vector<ExpectedSample>> Tracks;
        std::vector<CMediaType> Types;
    } switchable[] = {{"Audio", MKV_TRACK_AUDIO, {}, {}}, {"~Subtitle", MKV_TRACK_SUBTITLE, {}, {}}};
    for (Switchable& kind : switchable) {
        for (int32_t index = 0; index < 2; ++index) {
            const bool audio = kind.Kind == MKV_TRACK_AUDIO;
            kind.Tracks.push_back(ProbedStreams(path, audio ? index : -1, audio ? -1 : index).at(kind.Pin).Samples);
            kind.Types.push_back(WrittenOutType(path, kind.Pin, index));
            ASSERT_TRUE(kind.Types.back().IsValid());
            ASSERT_FALSE(kind.Tracks.back().empty());
        }
    }

    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    ASSERT_EQ(OutputNames(graph), (std::vector<std::string>{"Video", "Audio", "~Subtitle"}));
    ComPtr<IMKVAudioControl> audio = AudioControl(graph.Splitter());
    ComPtr<IMKVSubtitleControl> subtitle = SubtitleControl(graph.Splitter());
    ASSERT_TRUE(audio && subtitle);
    ASSERT_EQ(graph.Run(), S_OK);
    ComPtr<IMediaSeeking> seeking;
    seeking.Attach(graph.Seeking());
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    constexpr int kPasses = 60;
    for (int pass = 0; pass < kPasses; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        LONGLONG start = 0;
        LONGLONG stop = 0;
        ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK);
        const int selections = std::uniform_int_distribution<int>(1, 4)(random);
        for (int selection = 0; selection < selections; ++selection) {
            LetTheReaderRun(random);
            const int32_t index = std::uniform_int_distribution<int32_t>(0, 1)(random);
            if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
                ASSERT_EQ(audio->SelectAudioTrack(index), S_OK);
            } else {
                ASSERT_EQ(subtitle->SelectSubtitleTrack(index), S_OK);
            }
            int32_t current = -5;
            ASSERT_EQ(audio->GetCurrentAudioTrack(&current), S_OK);
            EXPECT_TRUE(current == 0 || current == 1);
            ASSERT_EQ(subtitle->GetCurrentSubtitleTrack(&current), S_OK);
            EXPECT_TRUE(current == 0 || current == 1);
        }
        // The seek and the restarts flush on their caller's thread: the count is known now.
        const std::vector<size_t> flushes = EndFlushCounts(graph);
        ASSERT_TRUE(WaitForSegmentEnd(graph, flushes, kGraphWatchdogMilliseconds));
        EXPECT_EQ(CheckSwitchedSegment(EventsAfterFlush(graph.Sink(0)->Events(), flushes[0]), duration,
                                       {reference.at("Video").Samples}, {CMediaType()}),
                  "");
        for (size_t kind = 0; kind < 2; ++kind) {
            EXPECT_EQ(CheckSwitchedSegment(EventsAfterFlush(graph.Sink(kind + 1)->Events(), flushes[kind + 1]),
                                           duration, switchable[kind].Tracks, switchable[kind].Types),
                      "")
                << switchable[kind].Pin;
        }
    }
    // Back to the first tracks: a pass from the start is the reference again.
    ASSERT_EQ(audio->SelectAudioTrack(0), S_OK);
    ASSERT_EQ(subtitle->SelectSubtitleTrack(0), S_OK);
    ExpectAFullPassFromTheStart(graph, reference, duration);
    int32_t current = -5;
    ASSERT_EQ(audio->GetCurrentAudioTrack(&current), S_OK);
    EXPECT_EQ(current, 0);
    ASSERT_EQ(subtitle->GetCurrentSubtitleTrack(&current), S_OK);
    EXPECT_EQ(current, 0);
}

// Samples that downstream holds, as a decoder holding its input does: the
// frames the pins hand on in place in the input ring keep their bytes until
// released, through seeks and a stop, also when the sinks keep some through
// the flushes for longer than the reader takes to come round the ring, and
// however many a sink holds, up to what the pins' own buffers allow, the
// graph never stalls and every pass delivers the file's packets. Passes of
// a small file: the reader goes on round the ring from pass to pass.
const char kHeldFile[] = "ffmpeg_avc_aac_file.mkv";
constexpr int kPasses = 16;

struct HoldCase {
    size_t Count;
    size_t KeepEvery;  // every so many samples, one kept to the end
    bool NeverBlocks = false;  // the sinks say so: the pins deliver on the parse thread
};

// The share of samples that must go out in place. The file is far shorter
// than the ring's holdable samples: unless kept for ever, every frame could;
// a few may be refused where a pass's tail lies in the reserve. Kept for
// ever, one sample in 64 soon holds as many ring samples as frames may, and
// from then on frames are copied.
constexpr double kInPlaceShare = 0.95;
constexpr double kInPlaceShareKeptForEver = 0.30;

class SplitterHeldSamplesTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(SplitterHeldSamplesTest, HeldSamplesKeepTheirBytesThroughSeeksAndAStop) {
    const size_t held = GetParam().Count;
    const std::string path = MediaPath(kHeldFile);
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
    LONGLONG segmentStop = 0;
    {
        ComPtr<IMediaSeeking> seeking;
        seeking.Attach(graph.Seeking());
        ASSERT_TRUE(seeking);
        ASSERT_EQ(seeking->GetStopPosition(&segmentStop), S_OK);
    }
    for (int pass = 0; pass < kPasses && !HasFatalFailure(); ++pass) {
        SCOPED_TRACE(::testing::Message() << "pass " << pass);
        ExpectAFullPassFromTheStart(graph, reference, segmentStop);
    }
    // Stopped while the sinks hold the end of the last pass, then played
    // again from the start: what they held is still the file's.
    ASSERT_EQ(graph.Stop(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ExpectAFullPassFromTheStart(graph, reference, segmentStop);
    ASSERT_EQ(graph.Stop(), S_OK);

    size_t inPlace = 0;
    size_t samples = 0;
    size_t mostHeld = 0;
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        CSinkFilter* sink = graph.Sink(pin);
        EXPECT_LE(sink->MostSamplesHeld(), held) << graph.OutputName(pin);
        mostHeld = std::max(mostHeld, sink->MostSamplesHeld());
        for (const SinkEvent& event : SamplesOf(sink->Events())) {
            inPlace += event.Size == event.BufferSize ? 1 : 0;
            ++samples;
        }
    }
    EXPECT_EQ(mostHeld, held) << "the sinks did not hold what they were to";
    const double share = GetParam().KeepEvery == 0 ? kInPlaceShare : kInPlaceShareKeptForEver;
    EXPECT_GE(static_cast<double>(inPlace), share * static_cast<double>(samples))
        << inPlace << " of " << samples << " samples handed on in place";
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
