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
#include "ProbedFile.h"

namespace QuorTest {

// Every wait of the graph tests ends here at the latest: the test fails
// instead of hanging.
constexpr DWORD kGraphWatchdogMilliseconds = 120000;

// A sample as a pin delivers it (times in 100 ns units). Frame: in the
// parser-made reference of the damaged-file test, the index of the frame it
// is (a piece of) in ReferenceStream::Frames.
struct ExpectedSample : ProbedSample {
    size_t Frame = 0;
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
std::string CompareSamples(const std::vector<SinkEvent>& delivered, const std::vector<ExpectedSample>& expected);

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

// What the graph delivers from a real file, worked out from the muxers'
// tools alone (ffprobe's packets, mkvinfo's element tree, mkvmerge -J) and
// the delivery rules written out here, not by the parser.

// What each pin delivers when the file plays from its first Cluster, tracks
// chosen as ProbedFile::ChosenPins gives them. Empty when the references are
// missing.
std::map<std::string, ReferenceStream> ProbedStreams(const std::string& path, int32_t audioIndex = -1,
                                                     int32_t subtitleIndex = -1);

// What seeking in a file rests on, from its references.
struct SeekFacts {
    REFERENCE_TIME Duration = 0;  // 100 ns; 0 when the file has none (nor the index of Clusters one)
    bool HasCues = false;
};
SeekFacts ReadSeekFacts(const std::string& path);

// The events a sink recorded after its `endFlushes`-th end of flush (from the
// first when 0), up to the begin of flush that follows.
std::vector<SinkEvent> EventsAfterFlush(const std::vector<SinkEvent>& events, size_t endFlushes);
size_t CountEvents(const std::vector<SinkEvent>& events, SinkEvent::Kind kind);
// Each sink's count of ends of flush so far, in pin order.
std::vector<size_t> EndFlushCounts(CSplitterGraph& graph);
// Waits until every sink has an end of stream after its `endFlushes[i]`-th
// end of flush; false when `milliseconds` pass first.
bool WaitForSegmentEnd(CSplitterGraph& graph, const std::vector<size_t>& endFlushes, DWORD milliseconds);
// Waits until every sink has a sample or an end of stream after its
// `endFlushes[i]`-th end of flush; false when `milliseconds` pass first.
bool WaitForSegmentStart(CSplitterGraph& graph, const std::vector<size_t>& endFlushes, DWORD milliseconds);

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

// The seeking object's positions and the delivery rules after each seek, and
// what each pin delivers from where reading resumes. The rules, as a seek
// leaves them: with cues, reading resumes at the Cluster of the seek track's
// last cue point before the start (one at the start counts as after; none
// before: the index's first), every time counts from the start, video frames
// before that cue point's time are not delivered, and neither are subtitles
// before the start; a stop ends reading at the Cluster of the first cue point
// at or after it (none: the end of the file) and drops every timed frame
// after it. Without cues, a seek goes through the index of Clusters (their
// positions, timestamps and first keyframes of the seek track, as the
// element tree shows them) and is timed as through cues: reading resumes at
// the last Cluster that begins before the start with its first keyframe
// before it (none: the first Cluster that holds a keyframe), that keyframe's
// time gating the video, and a stop ends reading at the first Cluster, from
// the one it lies in, whose first keyframe lies at or after it. Before any
// such seek a file without cues delivers nothing before the first video
// keyframe; a seek that positions nothing makes that keyframe's time the
// base too. After every seek, video waits for a keyframe.
class SeekModel {
public:
    explicit SeekModel(const std::string& path);

    const SeekFacts& File() const { return Facts; }
    // The segment the pins announce: the seeking object's start and stop.
    REFERENCE_TIME SegmentStart() const { return Positions.Start; }
    REFERENCE_TIME SegmentStop() const { return Positions.Stop; }

    // Applies the request: the seeking object's positions, the rules in force,
    // where reading resumes and ends. Afterwards Exact() is what each pin
    // delivers. An empty string, else why the file cannot be modelled.
    std::string Apply(const SeekRequest& request);

    const std::map<std::string, ReferenceStream>& Exact() const { return ExactStreams; }

private:
    struct {
        REFERENCE_TIME Start = 0;
        REFERENCE_TIME Stop = 0;
    } Positions;
    std::string Path;
    SeekFacts Facts;
    // The rules in force: what a seek does not position keeps its last value.
    REFERENCE_TIME TimeBase = 0;
    REFERENCE_TIME StartGate = 0;
    REFERENCE_TIME StopTime = INT64_MAX;
    // Without cues: a seek has gone through the index of Clusters.
    bool Indexed = false;
    std::map<std::string, ReferenceStream> ExactStreams;
};

// The media type a track's frames go out with, written out by offset for the
// tracks the switch tests choose (`index` among the file's tracks of the
// pin's kind), the codec's private bytes read back from mkvmerge -J. A type
// without a major type for a track not listed.
CMediaType WrittenOutType(const std::string& path, const std::string& pin, int32_t index);

// One event as a line of text: a sample's times, flags, size and payload
// digest; a segment's start and stop (with `segmentStops`); flushes and ends.
std::string DescribeEvent(const SinkEvent& event, bool segmentStops = true);

// A graph of the file run to its end, then sought with each request in turn
// (once the segment before has ended): every pin's events, by pin name, as
// DescribeEvent gives them. Empty when the graph cannot be built.
std::map<std::string, std::vector<std::string>> PlayThenSeek(const std::string& path,
                                                             const std::vector<SeekRequest>& seeks,
                                                             bool segmentStops = true);

}  // namespace QuorTest
