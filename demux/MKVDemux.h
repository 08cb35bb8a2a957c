#pragma once
// The Matroska demultiplexer: reads the file header through an InputStream,
// then splits windows of cluster data into frames.

#include <cstdint>
#include <memory>
#include <vector>

#include "AttachmentRecord.h"
#include "BlockScanner.h"
#include "CPDemux.h"
#include "SegmentMetadata.h"
#include "TrackEntryDescription.h"
#include "TrackEntryReader.h"

namespace libmatroska {
class KaxTracks;
class KaxSeekHead;
class KaxCues;
}  // namespace libmatroska

class MKVDemux : public CPDemux {
public:
    MKVDemux();
    ~MKVDemux() override;
    MKVDemux(const MKVDemux&) = delete;
    MKVDemux& operator=(const MKVDemux&) = delete;

    bool Open(QuorMP::InputStream* stream, TrackList* tracks, int64_t* firstClusterPosition) override;
    // Whether Open also takes a file whose DocType is "webm" (the same
    // structure, a subset of the codecs); off unless set before Open.
    void SetAcceptWebM(bool accept) { AcceptWebM = accept; }
    // The frames point into `window` or into the demultiplexer's own buffers:
    // valid until the next ParseBlock, EndOfData or Reset, and those in the
    // window only while the caller keeps its bytes.
    int32_t ParseBlock(const uint8_t* window, int32_t length, FrameList* frames, bool* discontinuity) override;
    int32_t Reserved(int32_t, int32_t, int32_t) override { return 0; }
    void Reset() override;

    // The caller promises to present again, at the start of its next window,
    // up to `bytes` bytes that ParseBlock left unconsumed. A child of a
    // Cluster that is not yet whole and fits in `bytes` (less the scan's
    // reserve) is then left unconsumed, to be parsed in place once a window
    // holds it whole: ParseBlock returns the bytes before it, 0 when it
    // begins the window (so a 0 only means "more data" while the window is
    // shorter than `bytes`). A larger child is collected into the
    // demultiplexer's own buffer. 0, the default, for callers that cannot
    // hold bytes back: every child that spans windows is collected. The
    // frames, discontinuities, EndOfData and GetMissingClusterBytes are the
    // same either way; see BlockScanner::SetWindowLimit.
    void SetWindowLimit(uint64_t bytes) { Scanner.SetWindowLimit(bytes); }
    uint64_t GetWindowLimit() const { return Scanner.GetWindowLimit(); }

    // Completes a Cluster still in progress when the data end (a Cluster of
    // unknown size, or a file cut inside a Cluster): adds `tail`, the bytes
    // ParseBlock was not given or left unconsumed (may be null; up to the
    // window limit), and pushes the frames of the Cluster's complete blocks
    // not yet pushed. Returns their number; they stay valid as ParseBlock's.
    int32_t EndOfData(FrameList* frames, const uint8_t* tail = nullptr, int32_t length = 0);
    // What the last EndOfData found missing of the Cluster it completed: see
    // BlockScanner::GetMissingClusterBytes. Kept across Reset.
    uint64_t GetMissingClusterBytes() const { return Scanner.GetMissingClusterBytes(); }

    // Bytes ahead that the next window may leave out, and saying it did: see
    // BlockScanner::GetSkipRemaining and PassedOver.
    uint64_t GetSkipRemaining() const { return Scanner.GetSkipRemaining(); }
    void PassedOver(uint64_t bytes) { Scanner.PassedOver(bytes); }

    // Nanoseconds per timecode tick of the track; 0 when no TrackEntry has
    // that number.
    uint64_t GetTrackTimecodeScale(int32_t trackNumber) const;

    // Finds the cue points of `trackNumber` that bracket `timeNs`. Positions
    // are CueClusterPosition values, relative to the Segment's data start.
    // When no cue point of the track reaches the time, *after* is the last
    // cue point of the whole index, whatever its track; `afterFound` (may be
    // null) tells which case it is. False when there is no usable cue index
    // or the track is unknown.
    bool FindCuePoints(int32_t trackNumber, uint64_t timeNs, uint64_t* beforePosition, uint64_t* beforeTime,
                       uint64_t* afterPosition, uint64_t* afterTime, bool* afterFound = nullptr) const;

    // Where reading may end for a stop at `timeNs`: the CueClusterPosition
    // of the first cue point of the track at or after it whose Cluster is
    // not the one holding the stop (several cue points may lie in one
    // Cluster, as mkvmerge writes them for audio), relative to the
    // Segment's data start. *found false (and true returned) when no such
    // cue point exists: read to the end. False as FindCuePoints.
    bool FindClusterAfter(int32_t trackNumber, uint64_t timeNs, uint64_t* position, bool* found) const;

    // File offset of the Segment's data, which cue and seek positions count
    // from; 0 before Open found a Segment.
    uint64_t GetSegmentDataStart() const { return SegmentDataStart; }
    // Bytes of the Segment's data as its size field announces them; 0 when
    // the size is unknown (a live or piped recording) or no Segment was found.
    uint64_t GetSegmentSize() const { return SegmentSize; }

    uint64_t GetStartTimecode() const { return StartTimecode; }
    int64_t GetDuration() const { return Duration; }  // nanoseconds; 0 when unknown
    uint64_t GetTimecodeScale() const { return TimecodeScale; }
    bool HasCues() const;  // a Cues element with at least one child was read

    // Every TrackEntry the header held, in file order, usable or not.
    const std::vector<TrackEntryDescription>& GetTrackEntries() const { return TrackEntries; }
    // The file's AttachedFiles in file order: names, types and where their
    // data lie (AttachmentReader::kMaxAttachments at most).
    const std::vector<AttachmentRecord>& GetAttachments() const { return Attachments; }
    // Reads `count` bytes from `offset` of attachment `index`'s data through
    // `stream`, the byte source the file was opened with. The number read;
    // 0 for an index out of range or no stream.
    uint32_t ReadAttachmentData(QuorMP::InputStream* stream, size_t index, uint64_t offset, uint8_t* buffer,
                                uint32_t count) const;
    // Track names and languages, chapters, title and tags as the file gives them.
    const SegmentMetadata& GetMetadata() const { return Metadata; }
    // A decoded frame of the track larger than `bytes` is dropped (the
    // ceiling of kMaxDecodedFrameSize holds whatever is set; it is also the
    // limit of a track nobody set one for). Call after Open; only tracks
    // with a ContentEncoding on their frames have decoded frames.
    void SetDecodedFrameLimit(int32_t trackNumber, uint64_t bytes);
    // No decoded frame grows beyond this, whatever a track's budget.
    static constexpr uint64_t kMaxDecodedFrameSize = BlockScanner::kMaxDecodedFrameSize;

private:
    struct TimeFactor {
        uint32_t TrackNumber;
        uint64_t Factor;
    };

    friend class HeaderScan;

    bool AcceptWebM = false;
    uint64_t StartTimecode = 0;
    int64_t Duration = 0;
    uint64_t TimecodeScale = 1000000;
    uint64_t SegmentDataStart = 0;
    uint64_t SegmentSize = 0;
    libmatroska::KaxTracks* Tracks = nullptr;
    libmatroska::KaxSeekHead* SeekHead = nullptr;
    libmatroska::KaxCues* Cues = nullptr;
    // Per TrackEntry with a TrackNumber, in file order: its integer time factor.
    std::vector<TimeFactor> TimeFactors;
    std::vector<TrackEntryDescription> TrackEntries;
    // Decoded CodecPrivate data and HEVC parameter sets the records point to.
    TrackByteStore TrackBytes;
    SegmentMetadata Metadata;
    std::vector<AttachmentRecord> Attachments;
    BlockScanner Scanner;
};
