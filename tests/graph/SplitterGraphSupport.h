#pragma once
// What the whole graph of a Matroska file must deliver, worked out without
// it: the parser alone reads the file in the input side's windows, and each
// frame it delivers becomes the samples an output pin makes of it (split at
// the pin's buffer size; only the first carries the sync point; further
// pieces of a timed frame carry start -1 and the preroll mark).

#include <map>
#include <string>
#include <vector>

#include "CSinkFilter.h"
#include "CSplitterGraph.h"

namespace QuorTest {

// Every wait of the graph tests ends here at the latest: the test fails
// instead of hanging.
constexpr DWORD kGraphWatchdogMilliseconds = 120000;

struct ExpectedSample {
    bool HasTime = false;
    REFERENCE_TIME Start = 0;
    REFERENCE_TIME Stop = 0;
    bool SyncPoint = false;
    bool Preroll = false;
    LONG Size = 0;
    std::string PayloadMd5;
    size_t Frame = 0;  // index of the frame it is (a piece of) in ReferenceStream::Frames
};

// One frame the parser delivered, whole.
struct ReferenceFrame {
    int32_t TrackNumber = 0;
    std::string PayloadMd5;
};

struct ReferenceStream {
    std::vector<ExpectedSample> Samples;
    std::vector<ReferenceFrame> Frames;
    int32_t BufferSize = 0;
};

// The streams the parser creates for the file, by pin name, and what each
// delivers when the file is read from its first Cluster to its end. Empty
// when the parser refuses the file.
std::map<std::string, ReferenceStream> ReferenceStreams(const std::string& path);
// The same for a parser that opened `header` (a file in memory) and is fed
// `data` from the first Cluster `header` names to its end.
std::map<std::string, ReferenceStream> ReferenceStreams(const std::vector<uint8_t>& header,
                                                        const std::vector<uint8_t>& data);

// The samples among a sink's events, in order.
std::vector<SinkEvent> SamplesOf(const std::vector<SinkEvent>& events);

// Compares delivered samples with expected ones (times, flags, sizes and
// payloads); an empty string when they agree, else where they first differ.
std::string CompareSamples(const std::vector<SinkEvent>& delivered, const std::vector<ExpectedSample>& expected,
                           size_t expectedOffset = 0);

// The pin names of a built graph, in pin order.
std::vector<std::string> OutputNames(CSplitterGraph& graph);

std::string MediaPath(const std::string& name);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace QuorTest

// ---------------------------------------------------------------------------
// Seeking, track switching and stress: what a seek or a switch must deliver,
// and the sinks' events cut at the flushes a seek causes.

namespace QuorTest {

// How the parser alone is fed and set up for a reference.
struct ReferenceSetup {
    int64_t From = -1;          // file offset reading starts at; -1: the first Cluster
    int64_t To = -1;            // file offset reading stops at; -1: the end of the file
    int32_t AudioIndex = -1;    // selected (IMKVAudioControl's index) before the first frame; -1: the parser's choice
    int32_t SubtitleIndex = -1; // likewise for subtitles
    // The segment handed to the parser before it is fed, as a seek hands it
    // (its positions asked for start and stop, then SetSegment with start,
    // start cue time, stop; -1: not given); none when not SetSegment.
    bool SetSegment = false;
    REFERENCE_TIME SegmentStart = -1;
    REFERENCE_TIME SegmentCueTime = -1;
    REFERENCE_TIME SegmentStop = -1;
};

// As ReferenceStreams, for a fresh parser fed the range of `setup` after its
// selections and segment: without a segment, times count from the first Cluster.
std::map<std::string, ReferenceStream> ReferenceStreamsWith(const std::string& path, const ReferenceSetup& setup);

// What seeking in a file rests on, read by a parser alone.
struct SeekFacts {
    bool Opened = false;
    REFERENCE_TIME Duration = 0;  // 100 ns; 0 when the file has none (nor the index of Clusters one)
    bool HasCues = false;
    // Without cues: seeks go through the index of Clusters, timed as through cues.
    bool IndexesClusters = false;
    // The cue points of the seek track (video, else audio), 100 ns from the
    // first Cluster, ascending.
    std::vector<REFERENCE_TIME> CueTimes;
};
SeekFacts ReadSeekFacts(const std::string& path);

// The parser's answer to a seek, as the seeking object gets it (-1: not given).
struct SeekPlan {
    HRESULT Result = E_FAIL;
    int64_t StartPosition = 0;
    REFERENCE_TIME StartCueTime = -1;
    int64_t StopPosition = -1;
};
SeekPlan PlanSeek(const std::string& path, REFERENCE_TIME start, REFERENCE_TIME stop);

// The timing a segment gives the frames read from its resume position.
struct SegmentTiming {
    REFERENCE_TIME TimeBase = 0;   // subtracted from every frame time
    REFERENCE_TIME StartGate = 0;  // video frames before it are not delivered
    REFERENCE_TIME StopTime = INT64_MAX;  // frames after it are not delivered
};

// The delivery rules applied to what a fresh parser delivers on pin `pinName`
// from the resume position (times from the first Cluster): a timed frame
// after the stop time, a video frame before the gate and a subtitle before
// the segment go; the rest are measured from the time base, negative ones
// marked preroll. Frames without a time (later frames of a lace) and the
// further pieces of a split frame go where the frame before them went. The
// later frames of an AAC lace carry interpolated times and cannot be told
// from timed frames here: at a stop that cuts such a lace the result is off.
std::vector<ExpectedSample> ApplySegment(const std::vector<ExpectedSample>& fresh, const std::string& pinName,
                                         const SegmentTiming& timing);

// The events a sink recorded after its `endFlushes`-th end of flush (from the
// first when 0), up to the begin of flush that follows.
std::vector<SinkEvent> EventsAfterFlush(const std::vector<SinkEvent>& events, size_t endFlushes);
size_t CountEvents(const std::vector<SinkEvent>& events, SinkEvent::Kind kind);
// Each sink's count of ends of flush so far, in pin order.
std::vector<size_t> EndFlushCounts(CSplitterGraph& graph);
// Waits until every sink has an end of stream after its `endFlushes[i]`-th
// end of flush; false when `milliseconds` pass first.
bool WaitForSegmentEnd(CSplitterGraph& graph, const std::vector<size_t>& endFlushes, DWORD milliseconds);

// One segment of a pin as it must be: a new segment (start, stop, rate 1)
// before the first sample, the samples `expected` (all of them when
// `complete`, else a prefix), the first alone marked a discontinuity, and,
// when `complete`, one end of stream last; nothing else. An empty string
// when it is so, else what differs.
std::string CheckSegment(const std::vector<SinkEvent>& segment, REFERENCE_TIME start, REFERENCE_TIME stop,
                         const std::vector<ExpectedSample>& expected, bool complete);

}  // namespace QuorTest

// ---------------------------------------------------------------------------
// A model of the seeking rules, for tests that seek a graph and check each
// segment: what the splitter is left with after each seek.

#include <optional>

namespace QuorTest {

// A start at or past a known end goes this far back (33.3667 ms).
constexpr REFERENCE_TIME kSeekEndMargin = 333667;

// One SetPositions: a positioned value, or none (the flags say
// AM_SEEKING_NoPositioning, or AM_SEEKING_RelativePositioning for a start).
struct SeekRequest {
    std::optional<REFERENCE_TIME> Start;
    std::optional<REFERENCE_TIME> Stop;
    bool RelativeStart = false;  // the start's value goes with AM_SEEKING_RelativePositioning
    REFERENCE_TIME RelativeValue = 0;
};

// The request as a graph manager makes it (CSplitterGraph::SetPositions).
HRESULT Seek(CSplitterGraph& graph, const SeekRequest& request);

// The seeking object's positions and the parser's timing after each seek,
// and what each pin delivers from the resume position.
class SeekModel {
public:
    explicit SeekModel(const std::string& path);

    const SeekFacts& File() const { return Facts; }
    // The segment the pins announce: the seeking object's start and stop.
    REFERENCE_TIME SegmentStart() const { return Positions.Start; }
    REFERENCE_TIME SegmentStop() const { return Positions.Stop; }
    const SegmentTiming& ParserTiming() const { return Timing; }
    // A stop before the file's end is in force.
    bool StopInForce() const;
    // The cue time reading resumes at for a start: the last cue point before
    // it (one at the start counts as after), else the first.
    REFERENCE_TIME CueBefore(REFERENCE_TIME start) const;

    // Applies the request: the seeking object's positions, the segment the
    // parser gets, where reading resumes and ends. Afterwards Exact() is what
    // the parser alone delivers under that segment from there, Fresh() what
    // it delivers from there without one. An empty string, else why the
    // request cannot be modelled (the parser cannot place it, or resumes
    // elsewhere than at the cue point before the start).
    std::string Apply(const SeekRequest& request);

    const std::map<std::string, ReferenceStream>& Exact() const { return ExactStreams; }
    const std::map<std::string, ReferenceStream>& Fresh() const { return FreshStreams; }
    // Whether reading runs to the end of the file.
    bool ReadsToTheEnd() const { return ResumesAtEnd; }

private:
    struct {
        REFERENCE_TIME Start = 0;
        REFERENCE_TIME Stop = 0;
    } Positions;
    std::string Path;
    SeekFacts Facts;
    SegmentTiming Timing;
    bool ResumesAtEnd = true;
    std::map<std::string, ReferenceStream> ExactStreams;
    std::map<std::string, ReferenceStream> FreshStreams;
};

// One event as a line of text: a sample's times, flags, size and payload
// digest; a segment's start and stop (with `segmentStops`); flushes and ends.
std::string DescribeEvent(const SinkEvent& event, bool segmentStops = true);

// A graph of the file run to its end, then sought with each request in turn
// (once the segment before has ended): every pin's events, by pin name, as
// DescribeEvent gives them. Empty when the graph cannot be built.
std::map<std::string, std::vector<std::string>> PlayThenSeek(const std::string& path,
                                                             const std::vector<SeekRequest>& seeks,
                                                             bool segmentStops = true);

// Expected samples as sink events, for CompareSamples between two references.
std::vector<SinkEvent> AsEvents(const std::vector<ExpectedSample>& samples);

// The media type a track's frames go out with, built as the parser builds
// it: `index` among the file's tracks of `kind` (audio or subtitle).
CMediaType TypeOfTrack(const std::string& path, int32_t kind, int32_t index);

}  // namespace QuorTest
