// Seeking: where reading resumes and ends, and how the frames read from
// there are timed.

#include "CMKVParser.h"

#include <algorithm>
#include <new>

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr REFERENCE_TIME kNoTime = -1;

}  // namespace

int64_t CMKVParser::SourceDuration() const {
    if (!Demux) return 0;
    // The Segment's Duration and the index's end count from the Segment's
    // start, the samples from the first Cluster's timecode: the duration a
    // player seeks and stops in is the part after that. A Duration that
    // ends before the first Cluster stays as the file says.
    const uint64_t origin = FirstClusterOrigin();
    const int64_t duration = Demux->GetDuration();
    if (duration == 0) {
        return static_cast<uint64_t>(IndexDuration) > origin ? IndexDuration - static_cast<int64_t>(origin) : 0;
    }
    return static_cast<uint64_t>(duration) > origin ? duration - static_cast<int64_t>(origin) : duration;
}

uint64_t CMKVParser::FirstClusterOrigin() const {
    if (!Demux || BaseTimecode == UINT64_MAX) return 0;
    const uint64_t scale = Demux->GetTimecodeScale();
    return scale != 0 && BaseTimecode > UINT64_MAX / scale ? 0 : BaseTimecode * scale;
}

void CMKVParser::SetUpClusterIndex(QuorMP::InputStream* stream) {
    int32_t track = -1;
    if (!SeekTrack(&track) || FirstClusterPos <= 0 || FileLength <= 0) return;
    // The index ends with the Segment, or with the file when the Segment's
    // size is unknown or more than the file holds (a cut file).
    uint64_t end = static_cast<uint64_t>(FileLength);
    const uint64_t segmentSize = Demux->GetSegmentSize();
    if (segmentSize != 0 && segmentSize <= end - std::min(end, Demux->GetSegmentDataStart()))
        end = Demux->GetSegmentDataStart() + segmentSize;
    Index.reset(new (std::nothrow)
                    ClusterIndex(stream, static_cast<uint64_t>(FirstClusterPos), end, static_cast<uint32_t>(track)));
    if (!Index || Demux->GetDuration() != 0) return;
    // Without a duration the file could not be sought at all: its last
    // block's end stands in for one.
    const uint64_t scale = Demux->GetTimecodeScale();
    auto defaultDuration = [&](uint32_t trackNumber) -> uint64_t {
        const TrackInfo* video = FindTrack(MKV_TRACK_VIDEO, static_cast<int32_t>(trackNumber));
        return video != nullptr && scale != 0 ? static_cast<uint64_t>(video->Video.DefaultDuration) / scale : 0;
    };
    uint64_t endTicks = 0;
    try {
        if (Index->FindEnd(ClusterIndex::Clock::now() + kIndexTimeBudget, defaultDuration, &endTicks))
            IndexDuration = static_cast<int64_t>(endTicks * scale);
    } catch (const std::bad_alloc&) {
        Index.reset();
    }
}

bool CMKVParser::ResolveByIndex(REFERENCE_TIME start, int64_t* startPosition, REFERENCE_TIME* startCueTime,
                                REFERENCE_TIME stop, int64_t* stopPosition) {
    int32_t track = -1;
    if (!Index || !SeekTrack(&track)) return false;
    const uint64_t scale = Demux->GetTrackTimecodeScale(track);
    if (scale == 0) return false;
    // In the terms the cues would be asked in: ticks from the Segment's start.
    const uint64_t baseNs = BaseTimecode * scale;
    const ClusterIndex::Clock::time_point deadline = ClusterIndex::Clock::now() + kIndexTimeBudget;
    try {
        if (start != kNoTime) {
            // Opus resumes its SeekPreRoll before the target, as through the cues.
            const uint64_t startNs = static_cast<uint64_t>(start) * kNanosecondsPerUnit;
            const uint64_t preRoll = AudioSeekPreRoll();
            const uint64_t target = ((startNs > preRoll ? startNs - preRoll : 0) + baseNs) / scale;
            uint64_t position = 0, keyframe = 0;
            if (!Index->FindStart(target, deadline, &position, &keyframe)) return false;
            *startPosition = static_cast<int64_t>(position);
            const uint64_t sinceBase = keyframe > BaseTimecode ? keyframe - BaseTimecode : 0;
            *startCueTime = static_cast<REFERENCE_TIME>(sinceBase * scale / kNanosecondsPerUnit);
        }
        if (stop != kNoTime) {
            const uint64_t target = (static_cast<uint64_t>(stop) * kNanosecondsPerUnit + baseNs) / scale;
            uint64_t position = 0;
            bool found = false;
            if (!Index->FindStop(target, deadline, &position, &found)) return false;
            *stopPosition = found ? static_cast<int64_t>(position) : FileLength;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMKVParser::SeekTrack(int32_t* trackNumber) const {
    if (HasVideo && VideoTrack != -1) {
        *trackNumber = VideoTrack;
        return true;
    }
    if (HasAudio && AudioTrack != -1) {
        *trackNumber = AudioTrack;
        return true;
    }
    return false;
}

uint64_t CMKVParser::AudioSeekPreRoll() const {
    if (AudioStream == nullptr) return 0;
    // The track record, not AudioCodec: a switch on the delivering thread
    // writes that while a seek asks from the application's.
    const TrackInfo* track = FindTrack(MKV_TRACK_AUDIO, AudioTrack.load(std::memory_order_relaxed));
    if (track == nullptr || track->Codec != MKV_CODEC_OPUS || track->Audio.SeekPreRoll <= 0) return 0;
    return static_cast<uint64_t>(track->Audio.SeekPreRoll);
}

HRESULT CMKVParser::ResolvePositions(REFERENCE_TIME start, int64_t* startPosition, REFERENCE_TIME* startCueTime,
                                     REFERENCE_TIME stop, int64_t* stopPosition, bool cueAtStartCounts) {
    if (!Demux) return E_FAIL;
    const bool startGiven = start != kNoTime;
    const bool stopGiven = stop != kNoTime;
    if (startGiven && (startPosition == nullptr || startCueTime == nullptr)) return E_INVALIDARG;
    if (stopGiven && stopPosition == nullptr) return E_INVALIDARG;
    if (!startGiven && !stopGiven) return S_OK;

    int64_t resolvedStart = 0;
    REFERENCE_TIME resolvedCueTime = 0;
    int64_t resolvedStop = 0;
    if (HasCues) {
        int32_t track = -1;
        if (!SeekTrack(&track)) return E_FAIL;
        const uint64_t scale = Demux->GetTrackTimecodeScale(track);
        // Cue times count from the start of the Segment, frame times from the
        // first Cluster's timecode: the index is asked in its own terms.
        const uint64_t baseNs = BaseTimecode * scale;
        uint64_t beforePosition = 0, beforeTime = 0, afterPosition = 0, afterTime = 0;
        bool afterFound = false;
        if (startGiven) {
            // Opus needs SeekPreRoll of audio before the target to converge: the
            // Cluster read from lies at least that far back, and what it holds
            // before the target goes out with negative times, as preroll.
            const uint64_t startNs = static_cast<uint64_t>(start) * kNanosecondsPerUnit;
            const uint64_t preRoll = AudioSeekPreRoll();
            const uint64_t target = (startNs > preRoll ? startNs - preRoll : 0) + baseNs;
            if (!Demux->FindCuePoints(track, target, &beforePosition, &beforeTime, &afterPosition, &afterTime, &afterFound))
                return E_FAIL;
            if (cueAtStartCounts && afterFound && afterTime * scale == target) {
                beforePosition = afterPosition;
                beforeTime = afterTime;
            }
            resolvedStart = static_cast<int64_t>(beforePosition);
            const uint64_t sinceBase = beforeTime > BaseTimecode ? beforeTime - BaseTimecode : 0;
            resolvedCueTime = static_cast<REFERENCE_TIME>(sinceBase * scale / kNanosecondsPerUnit);
        }
        if (stopGiven) {
            const uint64_t target = static_cast<uint64_t>(stop) * kNanosecondsPerUnit + baseNs;
            // Reading ends where the first Cluster after the one holding the
            // stop begins, as a file position (a cue point after the stop may
            // still lie in that Cluster); without one, at the end of the file.
            uint64_t clusterAfter = 0;
            if (!Demux->FindClusterAfter(track, target, &clusterAfter, &afterFound)) return E_FAIL;
            resolvedStop = afterFound ? static_cast<int64_t>(clusterAfter + Demux->GetSegmentDataStart()) : FileLength;
        }
    } else if (ResolveByIndex(start, &resolvedStart, &resolvedCueTime, stop, &resolvedStop)) {
        LastSeekIndexed = true;
    } else {
        LastSeekIndexed = false;
        const uint64_t duration = static_cast<uint64_t>(SourceDuration());
        if (FileLength <= 0 || duration == 0) return E_FAIL;
        // A linear estimate over the bytes after the first Cluster.
        auto estimate = [&](REFERENCE_TIME time) {
            // In floating point: a stop time near the end of a huge duration has no 64-bit nanosecond count.
            const double fraction = static_cast<double>(time) * static_cast<double>(kNanosecondsPerUnit) /
                                    static_cast<double>(duration);
            return FirstClusterPos + static_cast<int64_t>(fraction * static_cast<double>(FileLength - FirstClusterPos));
        };
        if (startGiven) resolvedStart = estimate(start);
        if (stopGiven) resolvedStop = estimate(stop);
    }
    if (startGiven) {
        *startPosition = resolvedStart;
        *startCueTime = resolvedCueTime;
    }
    if (stopGiven) *stopPosition = resolvedStop;
    return S_OK;
}

void CMKVParser::SetSegment(REFERENCE_TIME start, REFERENCE_TIME startCueTime, REFERENCE_TIME stop) {
    if (IsVirtual()) {
        SetVirtualSegment(start, startCueTime, stop);
        return;
    }
    // The file's own timeline: only what starts before 0 is preroll (an
    // ordered edition presented before may have moved it).
    SetPrerollBefore(0);
    // A seek through the index of Clusters is timed as one through the cues.
    CueTiming = HasCues || LastSeekIndexed;
    if (CueTiming) {
        if (start != kNoTime) {
            TimeBase = start;
            StartGate = startCueTime;
            DeliveryStart = 0;
        }
        if (stop != kNoTime) StopTime = std::min(stop, EndStopTime);
    } else {
        // The first frame delivered after the seek becomes the base.
        TimeBase = kNoTime;
        StartGate = 0;
        DeliveryStart = 0;
        // Only the reader's estimated end bounds this segment: no stop of an
        // earlier seek through the index may cut it short.
        if (stop != kNoTime) StopTime = EndStopTime;
    }
}

void CMKVParser::RestartSegment(REFERENCE_TIME position, REFERENCE_TIME startCueTime) {
    if (IsVirtual()) {
        RestartVirtualSegment(position, startCueTime);
        return;
    }
    // Nothing timed since a seek without an index: its first frame is still the base.
    if (TimeBase == kNoTime) {
        SetSegment(position, startCueTime, kNoTime);
        return;
    }
    CueTiming = HasCues || LastSeekIndexed;
    StartGate = CueTiming ? startCueTime : 0;
    DeliveryStart = std::max<REFERENCE_TIME>(0, position - TimeBase);
}
