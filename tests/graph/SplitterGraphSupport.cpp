/*
 * Works out what each output pin ought to deliver for a media file and checks what the graph's
 * sinks recorded against it. The expectation comes from one of two sources: the parser played
 * straight into a recorder, or a ProbedFile from which the samples are computed without the
 * parser. Both end as ReferenceStream maps keyed by pin name, so the same comparison serves
 * either. For seeks, SeekModel carries its state from one request to the next and so must be given
 * the requests in the order the graph gets them. A sink's event list is cut into segments at its
 * flushes, which ties the waiting and checking functions to a count of EndFlush events taken after
 * the seek.
 */
#include "SplitterGraphSupport.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "FileInputStream.h"
#include "FormatBytes.h"
#include "MemoryInputStream.h"
#include "ProbedFile.h"
#include "../../host/Md5.h"
#include "ParserTestFile.h"
#include "RecordingNotify.h"

namespace QuorTest {

namespace {

// Each UTF-16 unit is cut to one char, so the result is right for ASCII names, such as the pin
// names used here as map keys.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }


// The samples an output pin makes of the frames: see ReferenceStreams.
std::vector<ExpectedSample> SamplesOfFrames(const std::vector<DeliveredFrame>& frames, int32_t bufferSize) {
    // Each frame is cut into pieces of at most bufferSize bytes: 150000 bytes with a buffer of
    // 65536 become samples of 65536, 65536 and 18928. An empty frame makes no sample but still
    // takes up its index. bufferSize must not be 0, or the offset would never advance.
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
                // A frame without a duration still gets a stop one unit after its start, so that
                // the interval is not empty.
                sample.Stop = frame.Duration > 0 ? start + frame.Duration : start + 1;
                // Any negative start means preroll, and that includes the later pieces of a split
                // frame, whose start is set to -1 below.
                sample.Preroll = start < 0;
            }
            sample.SyncPoint = sync;
            sample.Size = static_cast<LONG>(chunk);
            sample.PayloadMd5 = QuorHost::Md5::HexDigest(frame.Data.data() + offset, chunk);
            // The link back to the frame lets a caller that knows how many frames must arrive find
            // where their samples end.
            sample.Frame = index;
            samples.push_back(sample);
            offset += chunk;
            // The frame's own time and sync flag belong to its first piece. A later piece of a
            // timed frame starts at -1 and stops at Duration - 1, or at 0 when the frame has no
            // duration.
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
        // A stream that was requested but has no recording is left out of the map, while one that
        // recorded no frames keeps an entry with empty lists.
        if (recorded == nullptr) continue;
        ReferenceStream& reference = streams[Narrow(request.Name)];
        reference.BufferSize = request.BufferSize;
        reference.Samples = SamplesOfFrames(recorded->Frames, request.BufferSize);
        for (const DeliveredFrame& frame : recorded->Frames) {
            // This digest covers the whole frame, unlike those in Samples, so it can be matched
            // with a listing that knows nothing of the buffer size.
            reference.Frames.push_back({frame.TrackNumber, QuorHost::Md5::HexDigest(frame.Data.data(), frame.Data.size())});
        }
    }
    return streams;
}

// The reference reads the file as the splitter did before it read ahead and
// parsed blocks in place: 64 KiB at a time, every Cluster collected whole.
// The graph's samples must not depend on how the data reach the parser.
constexpr size_t kReferenceWindow = 65536;

// Plays [first Cluster, end) of `bytes` through a parser that `header` opened.
std::map<std::string, ReferenceStream> PlayReference(QuorMP::InputStream& header, const std::vector<uint8_t>& bytes,
                                                     size_t end) {
    // The header stream serves to open the parser, and the blocks come from `bytes`, starting at
    // the first Cluster position the parser found. An empty map stands for any failure: a refused
    // header, a position past the end, or data the parser would not take.
    std::map<std::string, ReferenceStream> streams;
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    if (parser.Init(&header) != S_OK) {
        return streams;
    }
    // This has to come after Init, which precedes any use of the demuxer here, and before
    // FeedParser, so that it holds for all the data fed.
    parser.GetDemux()->SetWindowLimit(0);
    const size_t first = static_cast<size_t>(parser.GetFirstClusterPos());
    // Clamping the end first makes the test below sufficient: once first <= end, the unsigned
    // subtraction cannot wrap and the range stays inside `bytes`.
    end = std::min(end, bytes.size());
    if (first > end || !FeedParser(parser, bytes.data() + first, end - first, kReferenceWindow)) {
        return streams;
    }
    return ReferencesOf(notify);
}

}  // namespace

std::string MediaPath(const std::string& name) { return std::string(QUOR_MEDIA_DIR) + "/" + name; }

// A file that cannot be opened gives an empty vector, just as an empty file does, so callers have
// to test for emptiness.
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
    // The two arguments may differ, for example a damaged header with intact data. The first
    // Cluster position is read from `header` but applied to `data`, so both must share the same
    // layout up to there.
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

// Returns an empty string when the lists agree, else the first difference. The length is checked
// first, which lets the loop index both lists.
std::string CompareSamples(const std::vector<SinkEvent>& delivered, const std::vector<ExpectedSample>& expected) {
    if (delivered.size() != expected.size()) {
        return "delivered " + std::to_string(delivered.size()) + " samples, expected " +
               std::to_string(expected.size());
    }
    for (size_t index = 0; index < delivered.size(); ++index) {
        const SinkEvent& got = delivered[index];
        const ExpectedSample& want = expected[index];
        // Start and Stop count when a time is expected; for a sample without one, it is enough
        // that both sides say so.
        const bool timesAgree = got.HasTime == want.HasTime && (!want.HasTime || (got.Start == want.Start && got.Stop == want.Stop));
        if (!timesAgree || got.SyncPoint != want.SyncPoint || got.Preroll != want.Preroll || got.Size != want.Size ||
            got.PayloadMd5 != want.PayloadMd5) {
            // The text shows start, size and sync. If those look equal in a failure, the
            // difference lies in the stop, the preroll flag, the payload digest or in whether
            // there is a time at all.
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

// Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole string is returned.
std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Fills in the samples alone: Frames stays empty, so these references cannot be used where whole
// frames are matched.
std::map<std::string, ReferenceStream> AsReferences(const std::map<std::string, std::vector<ProbedSample>>& probed) {
    std::map<std::string, ReferenceStream> streams;
    for (const auto& [pin, samples] : probed) {
        ReferenceStream& stream = streams[pin];  // a pin that delivers nothing too
        for (const ProbedSample& sample : samples) stream.Samples.push_back({sample});
    }
    return streams;
}

// The track number standing for the file in the cue index: the video's, else the audio's.
int64_t SeekTrackOf(const ProbedFile& file, const std::map<std::string, size_t>& pins) {
    // The pin map gives an index into Tracks(), not a track number, hence the lookup. The result
    // is -1 when neither pin is present.
    const auto video = pins.find("Video");
    const auto chosen = video != pins.end() ? video : pins.find("Audio");
    return chosen == pins.end() ? -1 : file.Tracks()[chosen->second].Number;
}

}  // namespace

std::map<std::string, ReferenceStream> ProbedStreams(const std::string& path, int32_t audioIndex,
                                                     int32_t subtitleIndex) {
    const ProbedFile file(path);
    if (!file.Error().empty()) return {};
    return AsReferences(file.Deliver(file.ChosenPins(audioIndex, subtitleIndex), file.FromTheStart()));
}

SeekFacts ReadSeekFacts(const std::string& path) {
    // When the file cannot be probed the facts keep their defaults, and no error is reported from
    // here; SeekModel::Apply probes again and returns the message.
    SeekFacts facts;
    const ProbedFile file(path);
    if (!file.Error().empty()) return facts;
    facts.Duration = file.Duration();
    // A file with cues but no Duration keeps a Duration of 0, which SeekModel treats as an end
    // that is not known.
    facts.HasCues = !file.CuePoints().empty();
    // Without cues or a Duration, the index of Clusters gives the end.
    if (facts.Duration == 0 && !facts.HasCues) facts.Duration = file.EndOfLastCluster();
    return facts;
}

std::vector<SinkEvent> EventsAfterFlush(const std::vector<SinkEvent>& events, size_t endFlushes) {
    // Skips past the given number of EndFlush events and takes what follows up to the next
    // BeginFlush. With the events segment, sample, end of stream, begin flush, end flush, segment,
    // sample, a count of 0 gives the first three and a count of 1 the last two. If fewer flushes
    // have happened than asked for, the result is empty.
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
    // Take the counts after the seek of interest has flushed and before the next one, since they
    // mark where its segment starts in each sink's list. They are in output order, as the waiting
    // functions expect.
    std::vector<size_t> counts;
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        counts.push_back(CountEvents(graph.Sink(index)->Events(), SinkEvent::Kind::EndFlush));
    }
    return counts;
}

namespace {

// Waits until `reached` holds for every sink's events after its flush.
template <typename Reached>
bool WaitForEverySegment(CSplitterGraph& graph, const std::vector<size_t>& endFlushes, DWORD milliseconds,
                         Reached reached) {
    // One deadline covers all the sinks, so the total wait does not grow with the number of pins.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        for (;;) {
            // The condition is tested before the clock, so a segment that is already complete
            // passes even when the time has run out. The events are fetched again on each turn
            // because the graph keeps adding to them.
            if (reached(EventsAfterFlush(graph.Sink(index)->Events(), endFlushes.at(index)))) break;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

}  // namespace

bool WaitForSegmentEnd(CSplitterGraph& graph, const std::vector<size_t>& endFlushes, DWORD milliseconds) {
    return WaitForEverySegment(graph, endFlushes, milliseconds, [](const std::vector<SinkEvent>& segment) {
        return CountEvents(segment, SinkEvent::Kind::EndOfStream) != 0;
    });
}

bool WaitForSegmentStart(CSplitterGraph& graph, const std::vector<size_t>& endFlushes, DWORD milliseconds) {
    return WaitForEverySegment(graph, endFlushes, milliseconds, [](const std::vector<SinkEvent>& segment) {
        // End of stream counts as a start too: a segment may hold no samples on some pin, and
        // waiting for one there would run into the timeout.
        return CountEvents(segment, SinkEvent::Kind::EndOfStream) != 0 ||
               CountEvents(segment, SinkEvent::Kind::Sample) != 0;
    });
}

std::string CheckSegment(const std::vector<SinkEvent>& segment, REFERENCE_TIME start, REFERENCE_TIME stop,
                         const std::vector<ExpectedSample>& expected, bool complete) {
    // Walks the events as a small state machine whose state is the samples so far and the two
    // counters. An empty result means the segment kept the rules; any other text names the first
    // one broken.
    std::vector<SinkEvent> samples;
    size_t newSegments = 0;
    size_t endsOfStream = 0;
    for (size_t index = 0; index < segment.size(); ++index) {
        const SinkEvent& event = segment[index];
        switch (event.EventKind) {
            case SinkEvent::Kind::Sample:
                if (newSegments == 0) return "sample " + std::to_string(samples.size()) + " before a new segment";
                // The two sides must be equal: the first sample has to be marked a discontinuity
                // and each later one must not be.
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
    // A complete segment needs its end of stream and every expected sample. Otherwise the segment
    // may have been cut short by another seek, and what did arrive must match the beginning of the
    // expected list.
    if (complete) {
        if (endsOfStream != 1) return "no end of stream";
        return CompareSamples(samples, expected);
    }
    if (samples.size() > expected.size()) {
        return "delivered " + std::to_string(samples.size()) + " samples, expected at most " +
               std::to_string(expected.size());
    }
    // With 3 samples delivered out of 10 expected, the first 3 are compared. The size check above
    // keeps this range inside `expected`, and no samples at all is accepted.
    return CompareSamples(samples, std::vector<ExpectedSample>(expected.begin(), expected.begin() + samples.size()));
}

// ---------------------------------------------------------------------------
// The model of the seeking rules.

HRESULT Seek(CSplitterGraph& graph, const SeekRequest& request) {
    // A relative start takes precedence over an absolute one. A value that is absent is passed as
    // 0 together with AM_SEEKING_NoPositioning, so the 0 is not a position.
    LONGLONG start = request.RelativeStart ? request.RelativeValue : request.Start.value_or(0);
    LONGLONG stop = request.Stop.value_or(0);
    const DWORD startFlags = request.RelativeStart ? AM_SEEKING_RelativePositioning
                             : request.Start        ? AM_SEEKING_AbsolutePositioning
                                                    : AM_SEEKING_NoPositioning;
    const DWORD stopFlags = request.Stop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning;
    return graph.SetPositions(&start, startFlags, &stop, stopFlags);
}

SeekModel::SeekModel(const std::string& path) : Path(path), Facts(ReadSeekFacts(path)) {
    // Until a request changes it, the stop is the end of the file. An unknown end is reported as 0
    // here, but played as no limit at all.
    Positions.Stop = Facts.Duration;
    StopTime = Facts.Duration > 0 ? Facts.Duration : INT64_MAX;
}

// Updates the model for one seek and computes what the pins must then deliver. TimeBase,
// StartGate, StopTime and Indexed outlive the call, so leaving out a request that the graph
// accepted would spoil the later results. Returns an empty string, or the reason no expectation
// could be made.
std::string SeekModel::Apply(const SeekRequest& request) {
    const ProbedFile file(Path);
    if (!file.Error().empty()) return file.Error();
    const std::map<std::string, size_t> pins = file.ChosenPins();
    if (pins.empty()) return "no chosen streams written out for " + Path;
    // In both variables -1 means that this request places nothing there. A relative start leaves
    // it so, and is therefore modelled as a seek without a start.
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    if (request.Start && !request.RelativeStart) {
        start = *request.Start;
        // Only a known end is overshot; a start before 0 is the start.
        if (Facts.Duration > 0 && start >= Facts.Duration) start = Facts.Duration - kSeekEndMargin;
        // This also catches a file shorter than the margin, where the line above gives a negative
        // start.
        if (start < 0) start = 0;
        Positions.Start = start;
    }
    if (request.Stop) {
        // The reported position keeps the stop as it was asked for, even past the end. For
        // playing, such a stop becomes -1; with an unknown Duration of 0 this happens to any stop
        // of 0 or more.
        Positions.Stop = *request.Stop;
        stop = *request.Stop >= Facts.Duration ? -1 : *request.Stop;
        // A stop at or past the end lifts any earlier one: the file plays to its end.
        if (stop == -1) StopTime = INT64_MAX;
    }
    ProbedSegment segment = file.FromTheStart();
    // The cues and the index of Clusters both count in ticks from the
    // Segment's start.
    const int64_t track = SeekTrackOf(file, pins);
    // TimecodeScale is in nanoseconds and REFERENCE_TIME in units of 100 ns, so the usual scale of
    // 1000000 gives 10000 units per tick. The scale must be at least 100, as the result is a
    // divisor.
    const int64_t unitsPerTick = file.TimecodeScale() / 100;
    // Seek times count from the first Cluster, so its time is added before dividing, and the
    // division rounds down. With 10000 units per tick and a first Cluster at 400000, a time of
    // 1234567 falls in tick 163.
    auto tickOf = [&](REFERENCE_TIME time) { return (time + file.FirstClusterTime()) / unitsPerTick; };
    // Without cues, a seek that places a start or a stop goes through the
    // index of Clusters; from then on every seek is timed as through cues.
    if (!Facts.HasCues && (start != -1 || stop != -1)) Indexed = true;
    if (Facts.HasCues) {
        // A cue point at the asked tick counts as after it.
        if (start != -1) {
            // The first cue of the file, whatever its track, is the fallback for a start that no
            // cue of the seek track precedes. HasCues guarantees that there is one.
            const ProbedFile::CuePoint* before = &file.CuePoints().front();
            for (const ProbedFile::CuePoint& cue : file.CuePoints()) {
                if (cue.TrackNumber != track) continue;
                // Relies on the cues being in time order, as the search ends at the first one that
                // is not earlier. With cues at ticks 0, 1000 and 2000, a start at tick 1000
                // resumes from 0, and one at 1001 from 1000.
                if (cue.Time / unitsPerTick >= tickOf(start)) break;
                before = &cue;
            }
            // Cue positions count from the start of the Segment's data, while ResumeAt is a
            // position in the file.
            segment.ResumeAt = file.SegmentDataStart() + before->ClusterPosition;
            // The base is the time asked for, while the gate is the time of the cue resumed from,
            // counted from the first Cluster and never below 0. The two differ whenever the start
            // falls between cues.
            TimeBase = start;
            StartGate = std::max<REFERENCE_TIME>(0, before->Time - file.FirstClusterTime());
        }
        if (stop != -1) {
            // With cues at ticks 0, 1000 and 2000, a stop at tick 1500 ends the data at the
            // Cluster of the cue at 2000, and a stop at 1000 at that of 1000. If no cue is late
            // enough, EndAt stays as FromTheStart set it.
            for (const ProbedFile::CuePoint& cue : file.CuePoints()) {
                if (cue.TrackNumber == track && cue.Time / unitsPerTick >= tickOf(stop)) {
                    segment.EndAt = file.SegmentDataStart() + cue.ClusterPosition;
                    break;
                }
            }
            StopTime = stop;
        }
    } else if (Indexed) {
        // The index of Clusters: each Cluster's position, timestamp and first
        // keyframe of the seek track, from the element tree.
        const std::vector<ProbedFile::IndexedCluster> clusters = file.ClusterIndex(track);
        if (clusters.empty()) return "no Clusters to index in " + Path;
        // A negative KeyframeTime marks a Cluster without a keyframe of the seek track.
        auto holdsKeyframe = [](const ProbedFile::IndexedCluster& cluster) { return cluster.KeyframeTime >= 0; };
        // The Clusters that begin before a tick: [0, the returned index).
        auto beginningBefore = [&](int64_t tick) {
            // A Cluster that begins exactly at the tick is not counted: with Clusters at ticks 0,
            // 500 and 1000, tick 500 gives 1 and tick 501 gives 2.
            size_t count = 0;
            while (count < clusters.size() && clusters[count].Time / unitsPerTick < tick) ++count;
            return count;
        };
        if (start != -1) {
            // The last Cluster that begins before the target and whose first
            // keyframe lies before it; none: the first that holds a keyframe.
            const int64_t target = tickOf(start);
            const ProbedFile::IndexedCluster* resume = nullptr;
            // Walks backwards, with index one above the Cluster looked at so that the unsigned
            // counter can stop at 0. For a target of 1200 and Clusters at 0, 500 and 1000 whose
            // first keyframes are at 0, none and 1250, both later ones are passed over and playing
            // resumes at the first.
            for (size_t index = beginningBefore(target); index > 0 && resume == nullptr; --index) {
                const ProbedFile::IndexedCluster& cluster = clusters[index - 1];
                if (holdsKeyframe(cluster) && cluster.KeyframeTime / unitsPerTick < target) resume = &cluster;
            }
            if (resume == nullptr) {
                // Reached, for example, by a seek to the very beginning, since no Cluster begins
                // before the first one's own tick.
                const auto first = std::find_if(clusters.begin(), clusters.end(), holdsKeyframe);
                if (first == clusters.end()) return "no Cluster of " + Path + " holds a keyframe";
                resume = &*first;
            }
            // Unlike a cue's position, this one is used as it stands, without adding the start of
            // the Segment's data.
            segment.ResumeAt = resume->Position;
            TimeBase = start;
            // The gate comes from the keyframe, not from the Cluster's timestamp, which may be
            // earlier.
            StartGate = std::max<REFERENCE_TIME>(0, resume->KeyframeTime - file.FirstClusterTime());
        }
        if (stop != -1) {
            // The first Cluster, from the one the stop lies in, whose first
            // keyframe lies at or after it; none: the end of the file.
            const int64_t target = tickOf(stop);
            const size_t before = beginningBefore(target);
            // The Cluster before the count is the one the stop lies in, and it may itself hold the
            // keyframe sought. With Clusters at ticks 0, 500 and 1000 and a stop at 700, the
            // search begins at 500; it ends there if the first keyframe is at 720, but goes on to
            // 1000 if it is at 500.
            for (size_t index = before > 0 ? before - 1 : 0; index < clusters.size(); ++index) {
                if (holdsKeyframe(clusters[index]) && clusters[index].KeyframeTime / unitsPerTick >= target) {
                    segment.EndAt = clusters[index].Position;
                    break;
                }
            }
            StopTime = stop;
        }
        segment.KeyframeFirst = false;
    } else {
        // Not placed by the index (a seek that positions nothing): the first
        // frame delivered becomes the base.
        segment.TimeBaseFromFirst = true;
    }
    // Values that this request did not set come from earlier ones: a seek that places just a stop
    // is still timed by the base and gate of the last seek that placed a start.
    if (Facts.HasCues || Indexed) {
        segment.TimeBase = TimeBase;
        segment.StartGate = StartGate;
        segment.StopTime = StopTime;
    }
    ExactStreams = AsReferences(file.Deliver(pins, segment));
    return "";
}

// Puts all that is compared about an event on one line, so that two runs can be compared as lists
// of strings. segmentStops leaves out the segment's stop for callers that do not want it compared.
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
    // Plays the file to its end, then makes each seek and waits for its end before the next, so no
    // segment is cut short by a later seek. The events are read once at the end and hold the whole
    // history, flushes included. A failed start or a timeout gives an empty map.
    std::map<std::string, std::vector<std::string>> events;
    CSplitterGraph graph;
    std::string reason;
    if (graph.Open(path, {}, &reason) != S_OK || graph.OutputCount() == 0) return events;
    // No flush has happened yet, so zero counts make the wait look at the events from the very
    // first one.
    if (graph.Run() != S_OK ||
        !WaitForSegmentEnd(graph, std::vector<size_t>(graph.OutputCount(), 0), kGraphWatchdogMilliseconds))
        return events;
    for (const SeekRequest& request : seeks) {
        // A refused seek shows as a missing segment.
        if (Seek(graph, request) != S_OK) continue;
        // The counts must be taken after the seek has returned. Taken before it, they would point
        // at the previous segment, whose end of stream is already there, and the wait would end at
        // once.
        if (!WaitForSegmentEnd(graph, EndFlushCounts(graph), kGraphWatchdogMilliseconds)) return {};
    }
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        for (const SinkEvent& event : graph.Sink(pin)->Events()) {
            events[graph.OutputName(pin)].push_back(DescribeEvent(event, segmentStops));
        }
    }
    return events;
}

namespace {

GUID GuidFromText(const char* text) {
    GUID guid{};
    // %x needs unsigned int targets, so the fields are scanned at full width and narrowed
    // afterwards. They start at 0, which is what a field missing from the text keeps.
    unsigned int data1 = 0, data2 = 0, data3 = 0, bytes[8] = {};
    std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &data1, &data2, &data3, &bytes[0], &bytes[1],
                &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7]);
    guid.Data1 = data1;
    guid.Data2 = static_cast<uint16_t>(data2);
    guid.Data3 = static_cast<uint16_t>(data3);
    for (int index = 0; index < 8; ++index) guid.Data4[index] = static_cast<uint8_t>(bytes[index]);
    return guid;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two digits at a time, so "1190" gives 0x11 and 0x90; a last odd digit is dropped, and
    // a pair that does not begin with a hex digit makes stoi throw.
    for (size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

const char kAudioMajor[] = "{73647561-0000-0010-8000-00AA00389B71}";
const char kSubtitleMajor[] = "{E487EB08-6B26-4BE9-9DD3-993434D313FD}";
const char kWaveFormatEx[] = "{05589F81-C356-11CE-BF01-00AA0055595A}";
const char kSubtitleInfo[] = "{A33D2F7D-96BC-4337-B23B-A8B9FBC295E9}";
const char kAacSubtype[] = "{000000FF-0000-0010-8000-00AA00389B71}";
const char kUtf8Subtype[] = "{87C0B230-03A8-4FDF-8010-B27A5848200D}";
const char kSsaSubtype[] = "{3020560F-255A-4DDC-806E-6C5CC6DCD70A}";
const char kAssSubtype[] = "{326444F7-686F-47FF-A4B2-C8C96307B4C2}";
const char kUsfSubtype[] = "{B753B29A-0A96-45BE-985F-68351D9CAB90}";
const char kDdPlusSubtype[] = "{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}";
// The FLAC, AAC and PCM subtypes carry their wave format tag in the first group, here F1AC as in
// kFlacFormatTag, so each such pair must be changed together.
const char kFlacSubtype[] = "{0000F1AC-0000-0010-8000-00AA00389B71}";
const char kPcmSubtype[] = "{00000001-0000-0010-8000-00AA00389B71}";

// Audio: the WAVEFORMATEX members a type states; every one carries the
// track's CodecPrivate after the structure, cbSize its length.
struct WaveFields {
    uint16_t Tag;
    uint16_t Channels;
    uint32_t Rate;
    // Zero, like BlockAlign, in the rows for compressed audio.
    uint32_t BytesPerSecond;
    uint16_t BlockAlign;
    uint16_t Bits;
};
constexpr uint16_t kAacFormatTag = 0xFF;
constexpr uint16_t kFlacFormatTag = 0xF1AC;
constexpr uint16_t kPcmFormatTag = 1;
// The AC-3 family states no tag.
constexpr uint16_t kNoFormatTag = 0;

// The tracks the switch tests choose, as mkvinfo shows them: an element left
// out is Matroska's default (one channel; mkvmerge omits Channels 1 and
// Language eng), a BitDepth left out 0.
const struct {
    const char* File;
    const char* Pin;
    // Counts from 0 among the file's tracks of the same kind, not among all its tracks.
    int32_t Index;
    const char* Subtype;
    WaveFields Wave;       // audio
    const char* Language;  // subtitles
    const char16_t* Name;  // subtitles
} kWrittenOutTypes[] = {
    {"avc_aac_two_of_each.mkv", "Audio", 0, kAacSubtype, {kAacFormatTag, 2, 48000, 0, 0, 0}, "", u""},
    {"avc_aac_two_of_each.mkv", "Audio", 1, kAacSubtype, {kAacFormatTag, 1, 22050, 0, 0, 0}, "", u""},
    {"avc_aac_two_of_each.mkv", "~Subtitle", 0, kUtf8Subtype, {}, "", u""},
    {"avc_aac_two_of_each.mkv", "~Subtitle", 1, kUtf8Subtype, {}, "ger", u""},
    {"mpeg1_mp2_subtitles.mkv", "~Subtitle", 0, kUtf8Subtype, {}, "", u"English text"},
    {"mpeg1_mp2_subtitles.mkv", "~Subtitle", 1, kUtf8Subtype, {}, "ger", u"Deutsch"},
    {"mpeg1_mp2_subtitles.mkv", "~Subtitle", 2, kAssSubtype, {}, "fre", u""},
    {"mpeg1_mp2_subtitles.mkv", "~Subtitle", 3, kSsaSubtype, {}, "und", u""},
    {"mpeg1_mp2_subtitles.mkv", "~Subtitle", 4, kUsfSubtype, {}, "", u""},
    {"mpeg2_ac3_dts_nocues.mkv", "Audio", 2, kDdPlusSubtype, {kNoFormatTag, 2, 48000, 0, 0, 0}, "", u""},
    {"vfw_vorbis_flac.mkv", "Audio", 1, kFlacSubtype, {kFlacFormatTag, 1, 44100, 0, 0, 16}, "", u""},
    // PCM states its byte rate and block: 2 channels of 2 bytes at 48 kHz.
    {"ffmpeg_avc_aac_file.mkv", "Audio", 1, kPcmSubtype, {kPcmFormatTag, 2, 48000, 192000, 4, 16}, "", u""},
    {"ffmpeg_pcm_big_endian.mkv", "Audio", 1, kPcmSubtype, {kPcmFormatTag, 2, 48000, 192000, 4, 16}, "", u""},
};

// WAVEFORMATEX: wFormatTag 0, nChannels 2, nSamplesPerSec 4, nAvgBytesPerSec
// 8, nBlockAlign 12, wBitsPerSample 14, cbSize 16; the CodecPrivate from 18.
// SUBTITLEINFO: dwOffset 0 (520), IsoLang 4, TrackName 8 (UTF-16); the
// CodecPrivate from 520.
constexpr size_t kWaveFormatExSize = 18;
// The name starts at offset 8, which leaves 512 bytes, or 256 UTF-16 units, for it.
constexpr size_t kSubtitleInfoSize = 520;

}  // namespace

// Builds the complete type for one listed track. If the file cannot be probed, has no such track
// or has no row in the table, the type is returned as constructed, with nothing set.
CMediaType WrittenOutType(const std::string& path, const std::string& pin, int32_t index) {
    CMediaType type;
    const ProbedFile file(path);
    const int stream = file.StreamOfKind(pin == "Audio" ? ProbedFile::Kind::Audio : ProbedFile::Kind::Subtitle, index);
    if (!file.Error().empty() || stream < 0) return type;
    const std::vector<uint8_t> codecPrivate = FromHex(file.Tracks()[static_cast<size_t>(stream)].CodecPrivate);
    for (const auto& row : kWrittenOutTypes) {
        if (FileNameOf(path) != row.File || pin != row.Pin || index != row.Index) continue;
        const GUID subtype = GuidFromText(row.Subtype);
        type.SetSubtype(&subtype);
        const bool audio = pin == "Audio";
        const GUID major = GuidFromText(audio ? kAudioMajor : kSubtitleMajor);
        const GUID format = GuidFromText(audio ? kWaveFormatEx : kSubtitleInfo);
        type.SetType(&major);
        type.SetFormatType(&format);
        const size_t header = audio ? kWaveFormatExSize : kSubtitleInfoSize;
        // The CodecPrivate follows the fixed part directly: 5 bytes of it make an audio block of
        // 23 bytes and a subtitle block of 525.
        ExpectedBlock block(header + codecPrivate.size());
        block.Raw(header, codecPrivate);
        if (audio) {
            const WaveFields& wave = row.Wave;
            block.U16(0, wave.Tag).U16(2, wave.Channels).U32(4, wave.Rate).U32(8, wave.BytesPerSecond);
            // cbSize counts just the bytes after the 18 of the structure, and as a 16-bit field it
            // can state at most 65535.
            block.U16(12, wave.BlockAlign).U16(14, wave.Bits).U16(16, codecPrivate.size());
        } else {
            block.U32(0, kSubtitleInfoSize);
            for (size_t at = 0; row.Language[at] != '\0'; ++at) block.Bytes.at(4 + at) = static_cast<uint8_t>(row.Language[at]);
            // Each UTF-16 unit takes two bytes, so the seven letters of "Deutsch" go to offsets 8,
            // 10 and so on up to 20.
            for (size_t at = 0; row.Name[at] != u'\0'; ++at) block.U16(8 + 2 * at, row.Name[at]);
        }
        type.SetFormat(block.Bytes.data(), static_cast<ULONG>(block.Bytes.size()));
    }
    return type;
}

}  // namespace QuorTest
