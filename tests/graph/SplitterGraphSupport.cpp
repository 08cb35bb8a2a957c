#include "SplitterGraphSupport.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "CMKVTrackControl.h"
#include "FileInputStream.h"
#include "MediaTypeBuilders.h"
#include "MemoryInputStream.h"
#include "../../host/Md5.h"
#include "ParserTestFile.h"
#include "RecordingNotify.h"

namespace QuorTest {

namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }


// The samples an output pin makes of the frames: see ReferenceStreams.
std::vector<ExpectedSample> SamplesOfFrames(const std::vector<DeliveredFrame>& frames, int32_t bufferSize) {
    std::vector<ExpectedSample> samples;
    for (size_t index = 0; index < frames.size(); ++index) {
        const DeliveredFrame& frame = frames[index];
        size_t offset = 0;
        REFERENCE_TIME start = frame.Start;
        bool sync = frame.IsKeyframe;
        while (offset < frame.Data.size()) {
            const size_t chunk = std::min(frame.Data.size() - offset, static_cast<size_t>(bufferSize));
            ExpectedSample sample;
            sample.HasTime = frame.HasTime;
            if (frame.HasTime) {
                sample.Start = start;
                sample.Stop = frame.Duration > 0 ? start + frame.Duration : start + 1;
                sample.Preroll = start < 0;
            }
            sample.SyncPoint = sync;
            sample.Size = static_cast<LONG>(chunk);
            sample.PayloadMd5 = QuorHost::Md5::HexDigest(frame.Data.data() + offset, chunk);
            sample.Frame = index;
            samples.push_back(sample);
            offset += chunk;
            start = -1;
            sync = false;
        }
    }
    return samples;
}

// What each stream the parser created must deliver, by pin name.
std::map<std::string, ReferenceStream> ReferencesOf(const RecordingNotify& notify) {
    std::map<std::string, ReferenceStream> streams;
    for (const StreamRequest& request : notify.Requests) {
        RecordingStream* recorded = notify.Stream(request.Name);
        if (recorded == nullptr) continue;
        ReferenceStream& reference = streams[Narrow(request.Name)];
        reference.BufferSize = request.BufferSize;
        reference.Samples = SamplesOfFrames(recorded->Frames, request.BufferSize);
        for (const DeliveredFrame& frame : recorded->Frames) {
            reference.Frames.push_back({frame.TrackNumber, QuorHost::Md5::HexDigest(frame.Data.data(), frame.Data.size())});
        }
    }
    return streams;
}

// Plays [first Cluster, end) of `bytes` through a parser that `header` opened.
std::map<std::string, ReferenceStream> PlayReference(QuorMP::InputStream& header, const std::vector<uint8_t>& bytes,
                                                     size_t end) {
    std::map<std::string, ReferenceStream> streams;
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    if (parser.Init(&header) != S_OK) {
        return streams;
    }
    const size_t first = static_cast<size_t>(parser.GetFirstClusterPos());
    end = std::min(end, bytes.size());
    if (first > end || !FeedParser(parser, bytes.data() + first, end - first, CMKVParser::kInputBufferSize)) {
        return streams;
    }
    return ReferencesOf(notify);
}

}  // namespace

std::string MediaPath(const std::string& name) { return std::string(QUOR_MEDIA_DIR) + "/" + name; }

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

std::map<std::string, ReferenceStream> ReferenceStreams(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    QuorMP::FileInputStream stream(path);
    return PlayReference(stream, bytes, bytes.size());
}

std::map<std::string, ReferenceStream> ReferenceStreams(const std::vector<uint8_t>& header,
                                                        const std::vector<uint8_t>& data) {
    MemoryInputStream stream(header);
    return PlayReference(stream, data, data.size());
}

std::vector<SinkEvent> SamplesOf(const std::vector<SinkEvent>& events) {
    std::vector<SinkEvent> samples;
    for (const SinkEvent& event : events) {
        if (event.EventKind == SinkEvent::Kind::Sample) samples.push_back(event);
    }
    return samples;
}

std::string CompareSamples(const std::vector<SinkEvent>& delivered, const std::vector<ExpectedSample>& expected,
                           size_t expectedOffset) {
    if (expectedOffset > expected.size() || delivered.size() != expected.size() - expectedOffset) {
        return "delivered " + std::to_string(delivered.size()) + " samples, expected " +
               std::to_string(expected.size() - std::min(expectedOffset, expected.size()));
    }
    for (size_t index = 0; index < delivered.size(); ++index) {
        const SinkEvent& got = delivered[index];
        const ExpectedSample& want = expected[expectedOffset + index];
        const bool timesAgree = got.HasTime == want.HasTime && (!want.HasTime || (got.Start == want.Start && got.Stop == want.Stop));
        if (!timesAgree || got.SyncPoint != want.SyncPoint || got.Preroll != want.Preroll || got.Size != want.Size ||
            got.PayloadMd5 != want.PayloadMd5) {
            return "sample " + std::to_string(index) + ": got start " + std::to_string(got.Start) + " size " +
                   std::to_string(got.Size) + " sync " + std::to_string(got.SyncPoint) + ", expected start " +
                   std::to_string(want.Start) + " size " + std::to_string(want.Size) + " sync " +
                   std::to_string(want.SyncPoint);
        }
    }
    return std::string();
}

std::vector<std::string> OutputNames(CSplitterGraph& graph) {
    std::vector<std::string> names;
    for (size_t index = 0; index < graph.OutputCount(); ++index) names.push_back(graph.OutputName(index));
    return names;
}

// ---------------------------------------------------------------------------
// Seeking, track switching and stress.

namespace {

// The track of the cue index: the video track, else the audio track.
int32_t SeekTrackOf(const CMKVParser& parser) {
    return parser.GetVideoTrack() != -1 ? parser.GetVideoTrack() : parser.GetAudioTrack();
}

}  // namespace

std::map<std::string, ReferenceStream> ReferenceStreamsWith(const std::string& path, const ReferenceSetup& setup) {
    std::map<std::string, ReferenceStream> streams;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);  // never stopped: a selection takes effect before the first frame
    QuorMP::FileInputStream stream(path);
    if (parser.Init(&stream) != S_OK) return streams;
    if (setup.AudioIndex >= 0 && CMKVTrackControl::SelectAudioTrack(&parser, setup.AudioIndex) != S_OK) return streams;
    if (setup.SubtitleIndex >= 0 && CMKVTrackControl::SelectSubtitleTrack(&parser, setup.SubtitleIndex) != S_OK)
        return streams;
    if (setup.SetSegment) {
        int64_t startPosition = 0, stopPosition = 0;
        REFERENCE_TIME cueTime = 0;
        parser.GetSeekPositions(setup.SegmentStart, &startPosition, &cueTime, setup.SegmentStop, &stopPosition);
        parser.SetSegment(setup.SegmentStart, setup.SegmentCueTime, setup.SegmentStop);
    }
    const int64_t from = setup.From >= 0 ? setup.From : parser.GetFirstClusterPos();
    const int64_t to = setup.To >= 0 ? std::min<int64_t>(setup.To, static_cast<int64_t>(bytes.size()))
                                     : static_cast<int64_t>(bytes.size());
    if (from > to || !FeedParser(parser, bytes.data() + from, static_cast<size_t>(to - from), CMKVParser::kInputBufferSize))
        return streams;
    return ReferencesOf(notify);
}

SeekFacts ReadSeekFacts(const std::string& path) {
    SeekFacts facts;
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    QuorMP::FileInputStream stream(path);
    if (parser.Init(&stream) != S_OK) return facts;
    const MKVDemux* demux = parser.GetDemux();
    facts.Opened = true;
    facts.Duration = static_cast<REFERENCE_TIME>(static_cast<uint64_t>(parser.GetDuration()) / 100);
    facts.HasCues = demux->HasCues();
    facts.IndexesClusters = !facts.HasCues && parser.GetClusterIndex() != nullptr;
    const int32_t track = SeekTrackOf(parser);
    const uint64_t scale = demux->GetTrackTimecodeScale(track);
    if (!facts.HasCues || track == -1 || scale == 0) return facts;
    // A cue point at the asked tick counts as after it: asking one tick past
    // each cue point walks the index one point at a time.
    uint64_t askedNs = 0;
    for (;;) {
        uint64_t beforePosition = 0, beforeTime = 0, afterPosition = 0, afterTime = 0;
        bool afterFound = false;
        if (!demux->FindCuePoints(track, askedNs, &beforePosition, &beforeTime, &afterPosition, &afterTime, &afterFound) ||
            !afterFound)
            break;
        const uint64_t sinceBase = afterTime > parser.GetBaseTimecode() ? afterTime - parser.GetBaseTimecode() : 0;
        facts.CueTimes.push_back(static_cast<REFERENCE_TIME>(sinceBase * scale / 100));
        askedNs = (afterTime + 1) * scale;
    }
    return facts;
}

SeekPlan PlanSeek(const std::string& path, REFERENCE_TIME start, REFERENCE_TIME stop) {
    SeekPlan plan;
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    QuorMP::FileInputStream stream(path);
    if (parser.Init(&stream) != S_OK) return plan;
    plan.Result = parser.GetSeekPositions(start, &plan.StartPosition, &plan.StartCueTime, stop, &plan.StopPosition);
    return plan;
}

std::vector<ExpectedSample> ApplySegment(const std::vector<ExpectedSample>& fresh, const std::string& pinName,
                                         const SegmentTiming& timing) {
    const bool video = pinName == "Video";
    const bool subtitle = pinName == "~Subtitle";
    std::vector<ExpectedSample> result;
    bool keepPieces = true;
    for (const ExpectedSample& sample : fresh) {
        // A further piece of a split frame (start -1: a fresh parser gives no
        // frame a negative time) and a later frame of a lace (no time) go
        // with the frame before them.
        if (!sample.HasTime || sample.Start == -1) {
            if (keepPieces) result.push_back(sample);
            continue;
        }
        keepPieces = true;
        const REFERENCE_TIME time = sample.Start;
        if (time > timing.StopTime || (video && time < timing.StartGate) ||
            (subtitle && time - timing.TimeBase < 0)) {
            keepPieces = false;
            continue;
        }
        ExpectedSample shifted = sample;
        shifted.Start = time - timing.TimeBase;
        shifted.Stop = sample.Stop - timing.TimeBase;
        shifted.Preroll = shifted.Start < 0;
        result.push_back(shifted);
    }
    return result;
}

std::vector<SinkEvent> EventsAfterFlush(const std::vector<SinkEvent>& events, size_t endFlushes) {
    size_t index = 0;
    for (size_t seen = 0; seen < endFlushes && index < events.size(); ++index) {
        if (events[index].EventKind == SinkEvent::Kind::EndFlush) ++seen;
    }
    std::vector<SinkEvent> segment;
    for (; index < events.size() && events[index].EventKind != SinkEvent::Kind::BeginFlush; ++index) {
        segment.push_back(events[index]);
    }
    return segment;
}

size_t CountEvents(const std::vector<SinkEvent>& events, SinkEvent::Kind kind) {
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [kind](const SinkEvent& event) { return event.EventKind == kind; }));
}

std::vector<size_t> EndFlushCounts(CSplitterGraph& graph) {
    std::vector<size_t> counts;
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        counts.push_back(CountEvents(graph.Sink(index)->Events(), SinkEvent::Kind::EndFlush));
    }
    return counts;
}

bool WaitForSegmentEnd(CSplitterGraph& graph, const std::vector<size_t>& endFlushes, DWORD milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        for (;;) {
            const std::vector<SinkEvent> segment = EventsAfterFlush(graph.Sink(index)->Events(), endFlushes.at(index));
            if (CountEvents(segment, SinkEvent::Kind::EndOfStream) != 0) break;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

std::string CheckSegment(const std::vector<SinkEvent>& segment, REFERENCE_TIME start, REFERENCE_TIME stop,
                         const std::vector<ExpectedSample>& expected, bool complete) {
    std::vector<SinkEvent> samples;
    size_t newSegments = 0;
    size_t endsOfStream = 0;
    for (size_t index = 0; index < segment.size(); ++index) {
        const SinkEvent& event = segment[index];
        switch (event.EventKind) {
            case SinkEvent::Kind::Sample:
                if (newSegments == 0) return "sample " + std::to_string(samples.size()) + " before a new segment";
                if (event.Discontinuity != samples.empty()) {
                    return "sample " + std::to_string(samples.size()) +
                           (event.Discontinuity ? " is marked a discontinuity" : " (the first) is no discontinuity");
                }
                if (endsOfStream != 0) return "a sample after the end of stream";
                samples.push_back(event);
                break;
            case SinkEvent::Kind::NewSegment:
                if (++newSegments > 1) return "a second new segment";
                if (!samples.empty()) return "a new segment after samples";
                if (event.Start != start || event.Stop != stop || event.Rate != 1.0) {
                    return "new segment (" + std::to_string(event.Start) + ", " + std::to_string(event.Stop) +
                           "), expected (" + std::to_string(start) + ", " + std::to_string(stop) + ")";
                }
                break;
            case SinkEvent::Kind::EndOfStream:
                if (++endsOfStream > 1) return "a second end of stream";
                break;
            case SinkEvent::Kind::BeginFlush:
            case SinkEvent::Kind::EndFlush:
                return "a flush inside the segment";
        }
    }
    if (complete) {
        if (endsOfStream != 1) return "no end of stream";
        return CompareSamples(samples, expected);
    }
    if (samples.size() > expected.size()) {
        return "delivered " + std::to_string(samples.size()) + " samples, expected at most " +
               std::to_string(expected.size());
    }
    return CompareSamples(samples, std::vector<ExpectedSample>(expected.begin(), expected.begin() + samples.size()));
}

// ---------------------------------------------------------------------------
// The model of the seeking rules.

HRESULT Seek(CSplitterGraph& graph, const SeekRequest& request) {
    LONGLONG start = request.RelativeStart ? request.RelativeValue : request.Start.value_or(0);
    LONGLONG stop = request.Stop.value_or(0);
    const DWORD startFlags = request.RelativeStart ? AM_SEEKING_RelativePositioning
                             : request.Start        ? AM_SEEKING_AbsolutePositioning
                                                    : AM_SEEKING_NoPositioning;
    const DWORD stopFlags = request.Stop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning;
    return graph.SetPositions(&start, startFlags, &stop, stopFlags);
}

SeekModel::SeekModel(const std::string& path) : Path(path), Facts(ReadSeekFacts(path)) {
    Positions.Stop = Facts.Duration;
    Timing.StopTime = Facts.Duration > 0 ? Facts.Duration : INT64_MAX;
}

bool SeekModel::StopInForce() const { return Timing.StopTime < (Facts.Duration > 0 ? Facts.Duration : INT64_MAX); }

REFERENCE_TIME SeekModel::CueBefore(REFERENCE_TIME start) const {
    REFERENCE_TIME cue = Facts.CueTimes.empty() ? 0 : Facts.CueTimes.front();
    for (REFERENCE_TIME time : Facts.CueTimes) {
        if (time < start) cue = time;
    }
    return cue;
}

std::string SeekModel::Apply(const SeekRequest& request) {
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    if (request.Start && !request.RelativeStart) {
        start = *request.Start;
        // Only a known end is overshot; a start before 0 is the start.
        if (Facts.Duration > 0 && start >= Facts.Duration) start = Facts.Duration - kSeekEndMargin;
        if (start < 0) start = 0;
        Positions.Start = start;
    }
    if (request.Stop) {
        Positions.Stop = *request.Stop;
        stop = *request.Stop >= Facts.Duration ? -1 : *request.Stop;
    }
    const SeekPlan plan = PlanSeek(Path, start, stop);
    if (FAILED(plan.Result)) return "the parser cannot place the seek";
    ReferenceSetup setup;
    setup.From = start != -1 ? plan.StartPosition : 0;  // without a start reading restarts at byte 0
    setup.To = stop != -1 ? plan.StopPosition : -1;
    ResumesAtEnd = setup.To == -1;
    if (Facts.IndexesClusters) {
        // Read from there as after any seek through the index: untimed by
        // it, nothing held back for the video to start.
        setup.SetSegment = true;
        setup.SegmentStart = 0;
        setup.SegmentCueTime = 0;
    }
    FreshStreams = ReferenceStreamsWith(Path, setup);
    // Through the index of Clusters a seek is timed as through cues, the
    // first keyframe of the Cluster it resumes at standing for the cue point.
    const bool cueTiming = Facts.HasCues || Facts.IndexesClusters;
    if (cueTiming) {
        if (start != -1) {
            if (Facts.HasCues && plan.StartCueTime != CueBefore(start)) {
                return "resumes at cue time " + std::to_string(plan.StartCueTime) + ", expected " +
                       std::to_string(CueBefore(start));
            }
            const auto video = FreshStreams.find("Video");
            if (!Facts.HasCues && video != FreshStreams.end() &&
                (video->second.Samples.empty() || video->second.Samples[0].Start != plan.StartCueTime)) {
                return "resumes at " + std::to_string(plan.StartCueTime) +
                       ", not at the first keyframe of the Cluster it reads from";
            }
            Timing.TimeBase = start;
            Timing.StartGate = plan.StartCueTime;
        }
        if (stop != -1) Timing.StopTime = stop;
    } else {
        // The first frame delivered, the video keyframe every stream waits
        // for, becomes the base.
        Timing.StartGate = 0;
        const auto video = FreshStreams.find("Video");
        Timing.TimeBase =
            video != FreshStreams.end() && !video->second.Samples.empty() ? video->second.Samples[0].Start : 0;
    }
    // The parser alone under the segment the seeking object hands it. A seek
    // without a start leaves the graph's parser its last segment's timing,
    // which the same call gives the fresh one here.
    setup.SetSegment = true;
    setup.SegmentStart = cueTiming && start == -1 ? Timing.TimeBase : start;
    setup.SegmentCueTime = cueTiming && start == -1 ? Timing.StartGate : plan.StartCueTime;
    setup.SegmentStop = cueTiming ? (Timing.StopTime == INT64_MAX ? -1 : Timing.StopTime) : -1;
    ExactStreams = ReferenceStreamsWith(Path, setup);
    return "";
}

std::string DescribeEvent(const SinkEvent& event, bool segmentStops) {
    std::ostringstream text;
    switch (event.EventKind) {
        case SinkEvent::Kind::Sample:
            text << "sample " << (event.HasTime ? std::to_string(event.Start) + "-" + std::to_string(event.Stop) : "-")
                 << " sync " << event.SyncPoint << " discontinuity " << event.Discontinuity << " preroll "
                 << event.Preroll << " " << event.Size << " " << event.PayloadMd5;
            break;
        case SinkEvent::Kind::NewSegment:
            text << "segment " << event.Start;
            if (segmentStops) text << " " << event.Stop;
            break;
        case SinkEvent::Kind::BeginFlush: text << "begin flush"; break;
        case SinkEvent::Kind::EndFlush: text << "end flush"; break;
        case SinkEvent::Kind::EndOfStream: text << "end of stream"; break;
    }
    return text.str();
}

std::map<std::string, std::vector<std::string>> PlayThenSeek(const std::string& path,
                                                             const std::vector<SeekRequest>& seeks,
                                                             bool segmentStops) {
    std::map<std::string, std::vector<std::string>> events;
    CSplitterGraph graph;
    std::string reason;
    if (graph.Open(path, {}, &reason) != S_OK || graph.OutputCount() == 0) return events;
    if (graph.Run() != S_OK ||
        !WaitForSegmentEnd(graph, std::vector<size_t>(graph.OutputCount(), 0), kGraphWatchdogMilliseconds))
        return events;
    for (const SeekRequest& request : seeks) {
        // A refused seek shows as a missing segment.
        if (Seek(graph, request) != S_OK) continue;
        if (!WaitForSegmentEnd(graph, EndFlushCounts(graph), kGraphWatchdogMilliseconds)) return {};
    }
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        for (const SinkEvent& event : graph.Sink(pin)->Events()) {
            events[graph.OutputName(pin)].push_back(DescribeEvent(event, segmentStops));
        }
    }
    return events;
}

std::vector<SinkEvent> AsEvents(const std::vector<ExpectedSample>& samples) {
    std::vector<SinkEvent> events;
    for (const ExpectedSample& sample : samples) {
        SinkEvent event;
        event.HasTime = sample.HasTime;
        event.Start = sample.Start;
        event.Stop = sample.Stop;
        event.SyncPoint = sample.SyncPoint;
        event.Preroll = sample.Preroll;
        event.Size = sample.Size;
        event.PayloadMd5 = sample.PayloadMd5;
        events.push_back(event);
    }
    return events;
}

// The media type a track's frames go out with, built as the parser builds it.
CMediaType TypeOfTrack(const std::string& path, int32_t kind, int32_t index) {
    CMediaType type;
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    QuorMP::FileInputStream stream(path);
    if (parser.Init(&stream) != S_OK || parser.GetTrackRecords() == nullptr) return type;
    int32_t seen = 0;
    const TrackList* tracks = parser.GetTrackRecords();
    for (int32_t position = 0; position < tracks->Count; ++position) {
        TrackInfo* track = tracks->ItemAt(position);
        if (track->Kind != kind || seen++ != index) continue;
        if (kind == MKV_TRACK_AUDIO) {
            if (track->Codec == MKV_CODEC_DTS) {
                BuildAlternateDtsMediaType(&type, &track->Audio, track->Codec);
            } else {
                BuildAudioMediaType(track->Codec, &type, &track->Audio);
            }
        } else {
            BuildSubtitleMediaType(track->Codec, &type, &track->Subtitle);
        }
    }
    return type;
}

}  // namespace QuorTest
