#pragma once
// A file made by scripts/make-test-files.sh as the muxers' own tools describe
// it, read without the code under test: ffprobe's packets (payload MD5, size,
// keyframe flag, time), mkvinfo's element tree (where each Cluster and block
// lies, each block's duration, the cue points) and mkvmerge -J (the tracks,
// the duration). From these it works out what the splitter's pins deliver
// for a range of the file under given timing rules.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QuorTest {

// One sample as a pin delivers it; times in 100 ns units.
struct ProbedSample {
    bool HasTime = false;
    int64_t Start = 0;
    int64_t Stop = 0;
    bool SyncPoint = false;
    bool Preroll = false;
    int32_t Size = 0;
    std::string PayloadMd5;  // lower-case hex
};

// What a range of the file is read under: the rules a seek leaves in force.
struct ProbedSegment {
    int64_t ResumeAt = 0;            // file offset reading starts at (the next Cluster from there on is read)
    int64_t EndAt = INT64_MAX;       // file offset reading ends at
    bool KeyframeFirst = false;      // nothing is delivered before the first video keyframe (files without cues)
    bool TimeBaseFromFirst = false;  // the first frame delivered becomes the time base (a seek without cues)
    int64_t TimeBase = 0;            // subtracted from every frame's time
    int64_t StartGate = 0;           // video frames before it are not delivered
    int64_t StopTime = INT64_MAX;    // timed frames after it are not delivered
};

class ProbedFile {
public:
    enum class Kind { Video, Audio, Subtitle, Other };

    struct Track {
        int64_t Number = 0;
        Kind TrackKind = Kind::Other;
        std::string CodecId;
        int64_t SamplingRate = 0;
        std::string CodecPrivate;  // hex, as mkvmerge -J gives it
        int64_t DefaultDurationNs = 0;  // 0 without one
        int64_t Channels = 0;
        int64_t BitsPerSample = 0;
    };

    struct Frame {
        size_t Stream = 0;          // ffprobe's stream index: the position of the track in the file
        bool FirstOfBlock = false;  // a later frame of a lace has no time of its own
        int64_t Time = 0;           // 100 ns from the first Cluster's timestamp (the block's)
        int64_t Duration = 0;       // 100 ns, the block's BlockDuration; 0 without one
        bool Keyframe = false;      // the block's
        int64_t BlockStart = 0;     // file offsets of the block's element
        int64_t BlockEnd = 0;
        int32_t Size = 0;
        std::string PayloadMd5;
    };

    struct CuePoint {
        int64_t Time = 0;             // 100 ns from the Segment's start
        int64_t TrackNumber = 0;
        int64_t ClusterPosition = 0;  // from the start of the Segment's data
    };

    // A Cluster as the index of Clusters of a file without cues holds it.
    struct IndexedCluster {
        int64_t Position = 0;       // file offset
        int64_t Time = 0;           // its timestamp, 100 ns from the Segment's start
        int64_t KeyframeTime = -1;  // its first keyframe of the seek track, likewise; -1: none
    };

    // Reads the references made beside the file at `path` (NAME.mkv:
    // NAME.packets.json, NAME.elements.txt, NAME.mkvmerge.json); Error() says
    // what was missing.
    explicit ProbedFile(const std::string& path);

    const std::string& Error() const { return Failure; }
    int64_t Duration() const { return DurationUnits; }  // 100 ns; 0 without one
    int64_t FileLength() const { return Length; }
    int64_t SegmentDataStart() const { return DataStart; }
    int64_t TimecodeScale() const { return Scale; }  // nanoseconds per tick
    int64_t FirstClusterTime() const { return FirstCluster; }  // 100 ns from the Segment's start
    const std::vector<int64_t>& ClusterStarts() const { return Clusters; }
    const std::vector<CuePoint>& CuePoints() const { return Cues; }
    const std::vector<Track>& Tracks() const { return TrackList; }
    const std::vector<Frame>& Frames() const { return FrameList; }

    // Every Cluster, with its first keyframe (a block's) of track `trackNumber`.
    std::vector<IndexedCluster> ClusterIndex(int64_t trackNumber) const;
    // The end of the last Cluster's last block, 100 ns from the first
    // Cluster's timestamp (the samples' timeline), as a file without cues or
    // Duration is given one: the latest block time plus its BlockDuration,
    // else its video track's default duration in whole ticks; at least the
    // Cluster's timestamp; 0 at most.
    int64_t EndOfLastCluster() const;

    // The stream of the index-th track of a kind, or -1.
    int StreamOfKind(Kind kind, int32_t index) const;

    // The stream each pin delivers: the splitter's choice in the files the
    // graph and tool tests play, written out; an audio or subtitle index
    // (IMKVAudioControl's, IMKVSubtitleControl's) other than -1 chooses the
    // index-th track of its kind instead. Empty for a file not listed.
    std::map<std::string, size_t> ChosenPins(int32_t audioIndex = -1, int32_t subtitleIndex = -1) const;

    // The rules of a run from the first Cluster before any seek: times from
    // the first Cluster, nothing after the file's duration, and without cues
    // nothing before the first video keyframe.
    ProbedSegment FromTheStart() const;

    // What each pin delivers from the first Cluster at or after the segment's
    // resume offset up to its end: `pins` maps a pin's name to the stream it
    // delivers. The pin names decide the kind's rules: "Video" waits for a
    // keyframe after the flush and for the gate, "~Subtitle" drops what lies
    // before the time base, "Audio" delivers negative times as preroll.
    std::map<std::string, std::vector<ProbedSample>> Deliver(const std::map<std::string, size_t>& pins,
                                                             const ProbedSegment& segment) const;

private:
    std::string FileName;
    std::string Failure;
    int64_t DurationUnits = 0;
    int64_t Length = 0;
    int64_t DataStart = 0;
    int64_t Scale = 1000000;
    int64_t FirstCluster = 0;
    std::vector<int64_t> Clusters;
    std::vector<int64_t> ClusterTimes;  // 100 ns from the Segment's start, one per Cluster; -1 without one
    std::vector<CuePoint> Cues;
    std::vector<Track> TrackList;
    std::vector<Frame> FrameList;
};

}  // namespace QuorTest
