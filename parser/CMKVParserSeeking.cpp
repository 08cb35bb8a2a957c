// Seeking: where reading resumes and ends, and how the frames read from
// there are timed.

#include "CMKVParser.h"

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr REFERENCE_TIME kNoTime = -1;

}  // namespace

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

HRESULT CMKVParser::GetSeekPositions(REFERENCE_TIME start, int64_t* startPosition, REFERENCE_TIME* startCueTime,
                                     REFERENCE_TIME stop, int64_t* stopPosition) {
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
            if (!Demux->FindCuePoints(track, target, &beforePosition, &beforeTime, &afterPosition, &afterTime))
                return E_FAIL;
            resolvedStart = static_cast<int64_t>(beforePosition);
            const uint64_t sinceBase = beforeTime > BaseTimecode ? beforeTime - BaseTimecode : 0;
            resolvedCueTime = static_cast<REFERENCE_TIME>(sinceBase * scale / kNanosecondsPerUnit);
        }
        if (stopGiven) {
            const uint64_t target = static_cast<uint64_t>(stop) * kNanosecondsPerUnit + baseNs;
            if (!Demux->FindCuePoints(track, target, &beforePosition, &beforeTime, &afterPosition, &afterTime,
                                      &afterFound))
                return E_FAIL;
            // Reading ends where the Cluster of that cue point begins, as a
            // file position; with no cue point of the track after the stop,
            // at the end of the file.
            resolvedStop = afterFound ? static_cast<int64_t>(afterPosition + Demux->GetSegmentDataStart()) : FileLength;
        }
    } else {
        const uint64_t duration = static_cast<uint64_t>(Demux->GetDuration());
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
    if (HasCues) {
        if (start != kNoTime) {
            TimeBase = start;
            StartGate = startCueTime;
        }
        if (stop != kNoTime) StopTime = stop;
    } else {
        // The first frame delivered after the seek becomes the base.
        TimeBase = kNoTime;
        StartGate = 0;
    }
}
