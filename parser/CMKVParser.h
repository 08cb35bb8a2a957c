#pragma once
// The Matroska stream parser: opens a file through MKVDemux, chooses one
// video, audio and subtitle track, creates their output streams, turns
// windows of file data into timed frames on them, seeks and switches the
// audio and subtitle track. Presents the edition played: the file's own
// timeline, or an ordered edition's virtual one, whose pieces the reader
// reads one after another (BeginNextPiece). The filter keeps its calls from
// overlapping, except the track requests, which are single 32-bit stores,
// and the edition, which a lock of its own guards.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "CBaseParser.h"
#include "CFilterState.h"
#include "CParserNotify.h"
#include "CStreamNotify.h"
#include "CSegmentSource.h"
#include "ClusterIndex.h"
#include "LinkedSegment.h"
#include "MKVDemux.h"
#include "SpinLock.h"
#include "Timeline.h"
#include "TrackChooser.h"
#include "TrackPreferences.h"

class CMKVParser : public CBaseParser {
public:
    // The input ring: the file is read in 256 KiB pieces, several ahead of
    // the parse, into a ring of 32 of them. Frames go downstream in place
    // from all but the first few, so the ring is longer than the window and
    // the reads ahead alone would need.
    static constexpr int32_t kInputBufferSize = 256 * 1024;
    static constexpr int32_t kInputBufferCount = 32;
    // The most that Parse leaves unconsumed for the next window: a block
    // smaller than this is parsed in place once the window holds it whole.
    // The ring guarantees a window this long (its guard).
    static constexpr int32_t kInputWindowLimit = 1024 * 1024;
    // Parse calls the block parser while more than this many bytes remain.
    static constexpr int32_t kScanReserve = 16;
    // Converted AVC and HEVC frames are built here; a bigger one is refused.
    static constexpr int32_t kAvcBufferSize = 1024000;
    // The stop time of a file whose duration is unknown, until a seek sets one.
    static constexpr REFERENCE_TIME kUnlimitedStopTime = INT64_MAX;
    // The longest a seek (or, for a file without a duration, Init) spends
    // walking the index of Clusters of a file without cues; beyond it, a
    // seek falls back to the linear estimate and the next one goes on.
    static constexpr std::chrono::milliseconds kIndexTimeBudget{500};
    // AAC frame length at 48 kHz (1024 samples), until a track says otherwise.
    static constexpr int32_t kDefaultAacFrameDuration = 213333;

    // `filter` (may be null: then never stopped) answers the state query of
    // the track switches. Neither is owned.
    CMKVParser(CParserNotify* notify, CFilterState* filter);
    ~CMKVParser() override;
    CMKVParser(const CMKVParser&) = delete;
    CMKVParser& operator=(const CMKVParser&) = delete;

    // Reads the header through `stream`, which must outlive the parser: a
    // file without cues is read through it again when it is sought.
    // E_INVALIDARG without a stream; E_OUTOFMEMORY; VFW_E_TYPE_NOT_ACCEPTED
    // when the file cannot be opened; E_FAIL when it has neither video nor
    // audio; else S_OK, also when some streams could not be set up.
    HRESULT Init(QuorMP::InputStream* stream) override;
    // The same, with the user's preferences for the track choice and the
    // DocTypes taken (Init without them: the defaults).
    HRESULT Init(QuorMP::InputStream* stream, const TrackPreferences& preferences);
    // Writes kInputBufferSize and kInputBufferCount. E_POINTER for a null pointer.
    HRESULT GetBufferRequirements(int32_t* bufferSize, int32_t* bufferCount) override;
    HRESULT Reset() override;
    // E_FAIL without a file, window or out pointer, or when the block parser
    // consumes nothing of a window of kInputWindowLimit bytes or more (or as
    // long as the demultiplexer's own limit, when that is lower); the
    // NAL conversion's error; else S_OK. *consumed counts the passes
    // completed; fewer than kInputWindowLimit bytes stay after S_OK (a block
    // not yet whole, or at most kScanReserve), to be presented again at the
    // start of the next window. The frames delivered point into `window`.
    HRESULT Parse(const BYTE* window, int32_t length, int32_t* consumed) override;
    // At the end of the data: delivers the complete blocks of a Cluster still
    // in progress, `tail` being the bytes Parse left (may be null; fewer than
    // kInputWindowLimit).
    HRESULT EndOfData(const BYTE* tail, int32_t length);

    // How many bytes after those Parse consumed no frame can come from (the
    // rest of an element between Clusters), so reading may resume behind
    // them; 0 without a file. After such a jump, PassedOver says how far.
    int64_t GetSkippableBytes() const;
    void PassedOver(int64_t bytes);

    // Widens the NAL length fields of an AVC or HEVC frame to 4 bytes in the
    // parser's buffer and points the frame there. S_FALSE when a NAL unit
    // runs past the end of the frame (drop it); E_OUTOFMEMORY; E_UNEXPECTED
    // when the result would not fit the buffer; else S_OK.
    HRESULT ConvertNalLengths(FrameInfo* frame);
    // Reverses the byte order of every whole sample of a big-endian PCM frame
    // in the parser's buffer and points the frame there; the bytes of a last,
    // partial sample follow unchanged. S_FALSE when no buffer for the frame
    // can be had (drop it); else S_OK.
    HRESULT SwapPcmSamples(FrameInfo* frame);

    // Where reading resumes for `start` and ends for `stop` (100 ns; -1 = not
    // given), as file positions in bytes, and the start cue time (100 ns).
    // E_FAIL without a file or when a given time cannot be resolved;
    // E_INVALIDARG for a missing out pointer of a given time; else S_OK.
    HRESULT GetSeekPositions(REFERENCE_TIME start, int64_t* startPosition, REFERENCE_TIME* startCueTime,
                             REFERENCE_TIME stop, int64_t* stopPosition);
    // The timing of the frames read from the new position. Call while no
    // data flows, between the old position's last Parse and the new one's first.
    // A given stop replaces the one before; one at or past the file's end
    // (kUnlimitedStopTime for "the end") plays to the end of the file.
    void SetSegment(REFERENCE_TIME start, REFERENCE_TIME startCueTime, REFERENCE_TIME stop);
    // The timing of the frames read from a restart at `position` (100 ns on
    // the samples' timeline, resolved by GetSeekPositions like a seek's
    // start) within the current segment: times keep their base, and audio
    // and subtitles starting before the position are not delivered again.
    // Called as SetSegment is.
    void RestartSegment(REFERENCE_TIME position, REFERENCE_TIME startCueTime);

    // Switch the delivered track to the TrackNumber; nothing when it is
    // already delivered or not (yet) found.
    void SwitchAudioTrack(int32_t trackNumber);
    void SwitchSubtitleTrack(int32_t trackNumber);

    // What the filter and the seeking object read.
    MKVDemux* GetDemux() const { return Demux.get(); }
    // The duration presented in nanoseconds: a virtual timeline's, else the
    // file's on the samples' timeline: the Segment's, else (a file without
    // cues or duration) the end of its last block as the index of Clusters
    // found it at Init, less the first Cluster's time where that leaves
    // some; 0 when unknown.
    int64_t GetDuration() const;
    // The first Cluster's timecode in nanoseconds from the Segment's start:
    // where the samples' time 0 lies; 0 before Init.
    uint64_t FirstClusterOrigin() const;
    // The index of Clusters of a file without cues (null with cues or before Init).
    const ClusterIndex* GetClusterIndex() const { return Index.get(); }
    // Every track record Init read, in file order; null before Init.
    const TrackList* GetTrackRecords() const { return TrackRecords; }
    int64_t GetFirstClusterPos() const { return FirstClusterPos; }
    // Where the reader starts after Init: from the first Cluster to the
    // end (*stopPosition -1), or a virtual timeline's first piece.
    HRESULT GetStartRange(int64_t* startPosition, int64_t* stopPosition, std::string* segment = nullptr);
    REFERENCE_TIME GetStartGate() const { return StartGate; }
    REFERENCE_TIME GetTimeBase() const { return TimeBase; }
    REFERENCE_TIME GetStopTime() const { return StopTime; }
    uint64_t GetBaseTimecode() const { return BaseTimecode; }
    int32_t GetAacFrameDuration() const { return AacFrameDuration; }
    int32_t GetVideoTrack() const { return VideoTrack; }
    int32_t GetAudioTrack() const { return AudioTrack; }
    int32_t GetSubtitleTrack() const { return SubtitleTrack; }
    // Whether Init set up an output stream for tracks of the kind. A
    // subtitle stream may deliver none of them (GetSubtitleTrack -1).
    bool HasStreamOfKind(int32_t kind) const;
    // What Init chose and by which rule (tracks null before Init).
    const TrackChoice& GetTrackChoice() const { return Choice; }
    // The preferred audio languages Init chose by, earliest first; names in
    // the user's language follow them too.
    const std::vector<std::string>& GetAudioLanguagePreferences() const { return AudioLanguagePreferences; }

    // The editions and the timeline presented. The edition played is the
    // file's default (RFC 9559: the first flagged default, else the first)
    // until SelectEdition; a file without chapters plays a flat timeline.
    const std::vector<EditionRecord>& GetEditions() const;
    size_t GetPlayedEdition() const;
    // The edition at `index` becomes the one presented, its timeline built
    // and its links looked for (call a seek to 0 next: the timing of what
    // is read follows it from that seek's SetSegment on). E_FAIL without a
    // file; E_INVALIDARG for an index past the editions; S_FALSE when it is
    // already played.
    HRESULT SelectEdition(size_t index);
    // Whether the edition played is ordered: times, the duration, seeking
    // and the marks are on its virtual timeline.
    bool IsVirtual() const;
    // A copy of the timeline presented (its marks point into the editions).
    Timeline GetTimeline() const;
    // The timeline an edition would present (a flat one past the editions).
    Timeline TimelineOf(size_t edition) const;
    // Whether the edition presented was chosen by SelectEdition.
    bool WasEditionSelected() const;
    // The file's duration on the samples' timeline (ns), whatever is presented.
    int64_t SourceDuration() const;
    // The chapters players mark, on the pins' timeline: the edition
    // played's, in time order (a virtual timeline's: where their content
    // starts, without ends).
    std::vector<ChapterRecord> GetMarkedChapters() const;
    // At the end of a piece's data (the range GetSeekPositions or the last
    // call gave has been read and EndOfData called): S_OK and the byte range
    // of the next piece to play, whose frames are then timed on; the first
    // sample of every stream after it is a discontinuity. S_FALSE when the
    // presentation ends here (a flat timeline always).
    HRESULT BeginNextPiece(int64_t* startPosition, int64_t* stopPosition, std::string* segment = nullptr);

    // Where the parser asks for the segments the file links to (not owned;
    // null: every link is left out). Set before Init.
    void SetSegmentSource(CSegmentSource* source) { Segments = source; }
    // The segment the last GetSeekPositions' start lies in: empty for the
    // open file, else its SegmentUUID (CSegmentSource::ReaderOf reads it).
    std::string GetSeekSegment() const;
    // The segments the file links to, in the order they were met.
    struct LinkFacts {
        std::string Uuid;
        uint32_t Role = 0;    // MKV_LINK_PREVIOUS, NEXT or CHAPTER
        uint32_t Status = 0;  // MKV_LINK_
        uint64_t BytesProbed = 0;
        std::u16string Path;
    };
    std::vector<LinkFacts> GetLinks() const;

private:
    friend class CMKVTrackControl;

    void ChooseTracks(const TrackPreferences& preferences);
    void CreateVideoStream(TrackInfo* track);
    void CreateAudioStream(TrackInfo* track);
    // `deliver` false: the stream is set up with the track's type but
    // delivers no track until one is selected.
    void CreateSubtitleStream(TrackInfo* track, bool deliver);
    // Tells the demultiplexer how large a decoded frame of every track of
    // `kind` may grow: what the kind's stream holds (its buffers, all of them).
    void LimitDecodedFrames(int32_t kind, int32_t bufferSize, int32_t bufferCount);
    // The bytes per sample a frame of the track must be swapped by; 0 when
    // its samples are delivered as stored.
    static int32_t PcmSwapWidth(const TrackInfo& track);
    // Opus: how long before a seek's target the audio must resume, in
    // nanoseconds, for the decoder to converge; 0 for other audio.
    uint64_t AudioSeekPreRoll() const;
    void FreeTrackRecords();
    // Within one pass of the block parser, what the later frames of a lace
    // (which have no time of their own) are timed from: the time of the last
    // AAC frame timed, and the end of the last Opus packet timed; -1 for none.
    struct LaceTimes {
        REFERENCE_TIME PreviousAac = -1;
        REFERENCE_TIME NextOpus = -1;
        // The last frame was audio left out for starting before the delivery
        // start, and the next frame of its lace can be timed (for a codec
        // that does not time its lace itself: at NextAudio).
        bool EarlyAudio = false;
        REFERENCE_TIME NextAudio = -1;
        // On a virtual timeline: where the last audio frame handled ends
        // (delivered times), for the later frames of its lace; -1 unknown.
        REFERENCE_TIME PieceAudioEnd = -1;
    };
    // On a virtual timeline, whether an audio frame lies past its piece's
    // end, a lace's later frames being timed on by their lengths: a lace
    // must not run into the time of the piece after it.
    bool PastPieceEnd(const FrameInfo& frame, bool ownTime, REFERENCE_TIME frameTime, LaceTimes* laceTimes) const;
    // Whether the codec's decoder needs the packets before the segment start
    // to produce its first samples right: those go out as preroll.
    static bool AudioNeedsPriming(int32_t codec);
    // The delivered audio track's record (an empty one when there is none).
    const AudioTrackInfo& DeliveredAudio() const;
    // Delivers or drops one frame. An error ends Parse.
    HRESULT HandleFrame(FrameInfo* frame, LaceTimes* laceTimes);
    // How far a block timecode below FrameBase lies before it, in 100 ns
    // units of a track of that scale; false when that has no 64-bit time.
    bool TimeBeforeBase(int64_t timecode, uint64_t scale, REFERENCE_TIME* before) const;
    // Handles the frames in file order and empties the list.
    HRESULT DeliverFrames(FrameList& frames);
    // The first track of `kind` with that TrackNumber, in file order.
    TrackInfo* FindTrack(int32_t kind, int32_t trackNumber) const;
    // 1024 samples at the track's rate, in 100 ns units.
    static int32_t AacFrameDurationFor(const AudioTrackInfo& audio);
    // The track that stands for the file in the cue index: the video track,
    // else the audio track. False when there is neither.
    bool SeekTrack(int32_t* trackNumber) const;
    // Without cues: the seek resolved through the index of Clusters, as
    // GetSeekPositions would through the cues. False when the index cannot
    // answer within kIndexTimeBudget.
    bool ResolveByIndex(REFERENCE_TIME start, int64_t* startPosition, REFERENCE_TIME* startCueTime, REFERENCE_TIME stop,
                        int64_t* stopPosition);
    // Creates the index of a file without cues; without a duration, walks
    // it to the end for one.
    void SetUpClusterIndex(QuorMP::InputStream* stream);
    // GetSeekPositions on the file's own timeline (the samples' times). A
    // cue point exactly at the start is one after it (a seek reads the
    // Cluster before), but with `cueAtStartCounts`, as a piece starts at the
    // keyframe at or before its start.
    HRESULT ResolvePositions(REFERENCE_TIME start, int64_t* startPosition, REFERENCE_TIME* startCueTime,
                             REFERENCE_TIME stop, int64_t* stopPosition, bool cueAtStartCounts = false);
    // The Segment's duration from its start (ns), as chapter times count.
    int64_t SegmentDurationNs() const;
    // The timeline the edition presents with its links resolved: linked
    // segments found and opened (or left out), a not-ordered edition of a
    // hard-linked file the chain of its segments. Opens files: no lock held.
    Timeline ComposeTimeline(size_t edition, std::vector<ChapterRecord>* chainMarks);
    // Played, MarkedChapters and the edition become these (TimelineLock held).
    void BuildTimeline(size_t edition, Timeline composed, std::vector<ChapterRecord> chainMarks);
    // The segments PrevUUID and NextUUID chain the file into (NextUUID
    // taking precedence), each found once, and their marks on the chain's
    // timeline (the open file's of `edition`); the edition's own timeline
    // when the file names none that plays.
    Timeline HardLinkChain(size_t edition, std::vector<ChapterRecord>* marks);
    // The link of that SegmentUUID, looked for and opened the first time it
    // is asked for; null without a segment source.
    LinkedSegment* RequireLink(const std::string& uuid, uint32_t role);
    // Records that a chain names `uuid` again: it is not entered twice.
    void AddLoop(const std::string& uuid, uint32_t role);
    // Opens the link's segment and checks that it has a track like the one
    // the open file delivers for video (else audio); its Status says why not.
    void OpenLink(LinkedSegment* link);
    // The segment a piece plays: null for the open file.
    LinkedSegment* SegmentOf(const TimelinePiece& piece) const;
    MKVDemux* ActiveDemux() const { return ActiveLink != nullptr ? ActiveLink->Demux.get() : Demux.get(); }
    // The open file's TrackNumber that a linked segment's track stands for; -1 for none.
    int32_t LinkedTrackFor(int32_t storedTrack) const;
    // Frames from now on come from `link`'s segment (null: the open file's):
    // its tracks are matched, its time base and conversions taken, and a
    // stream whose type differs gets it with its next sample.
    void EnterSegment(LinkedSegment* link);
    // Every stream's next sample carries the type of the segment's track
    // standing for its own, where the type it goes out with differs.
    void FollowSegmentTypes();
    // The stream's next sample carries `type` when the type it goes out with differs.
    void FollowType(CStreamNotify* stream, CMediaType* sent, const TrackInfo& track);
    // ResolvePositions for a piece of any segment.
    HRESULT ResolvePiecePositions(LinkedSegment* link, REFERENCE_TIME sourceStart, int64_t* startPosition,
                                  REFERENCE_TIME* startCueTime, REFERENCE_TIME sourceStop, int64_t* stopPosition);
    // A Segment time (ns, as chapters count) on the samples' timeline (100
    // ns) of the open file, or of the piece's segment.
    REFERENCE_TIME SampleTimeOf(int64_t segmentNs) const;
    REFERENCE_TIME SampleTimeOf(const TimelinePiece& piece, int64_t segmentNs) const;
    // Where a virtual time lies: the piece and the samples' time in it.
    // False when no piece plays anything.
    bool LocateVirtual(REFERENCE_TIME virtualTime, size_t* piece, REFERENCE_TIME* sourceTime) const;
    // The timing of the frames of `piece` on a virtual timeline, for a
    // segment that starts at SegmentStart: `cueTime` gates its video,
    // `deliveryStart` its audio and subtitles, and (after the first piece)
    // the preroll. TimelineLock held.
    void EnterPiece(size_t piece, REFERENCE_TIME cueTime, REFERENCE_TIME deliveryStart);
    // The samples' time where reading the piece ends (excluded): its end,
    // or the presentation's stop when that comes first.
    REFERENCE_TIME PieceStopTime(size_t piece) const;
    // Every stream's preroll threshold.
    void SetPrerollBefore(REFERENCE_TIME start);
    // SetSegment and RestartSegment on a virtual timeline.
    void SetVirtualSegment(REFERENCE_TIME start, REFERENCE_TIME startCueTime, REFERENCE_TIME stop);
    void RestartVirtualSegment(REFERENCE_TIME position, REFERENCE_TIME startCueTime);

    CParserNotify* Notify;
    CFilterState* Filter;
    std::unique_ptr<MKVDemux> Demux;
    uint64_t BaseTimecode = UINT64_MAX;
    int64_t FirstClusterPos = 0;
    REFERENCE_TIME StartGate = 0;
    REFERENCE_TIME TimeBase = 0;
    REFERENCE_TIME StopTime = 0;
    // On the delivered times' scale: audio (but preroll for the codecs that
    // need priming, before 0) and subtitles starting before it are not
    // delivered. 0 but after a restart at a position within the segment.
    REFERENCE_TIME DeliveryStart = 0;
    // StopTime of the file played to its end: its duration, else unlimited.
    REFERENCE_TIME EndStopTime = kUnlimitedStopTime;
    int64_t FileLength = 0;
    bool HasCues = false;
    // Frames are timed and gated as in a file with cues: with cues, or after
    // a seek resolved through the index of Clusters.
    bool CueTiming = false;
    // Whether the last GetSeekPositions resolved through the index; the
    // SetSegment that follows times by it.
    bool LastSeekIndexed = false;
    std::unique_ptr<ClusterIndex> Index;
    int64_t IndexDuration = 0;  // nanoseconds; 0 when unknown
    TrackList* TrackRecords = nullptr;
    TrackChoice Choice;
    std::vector<std::string> AudioLanguagePreferences;

    // The edition presented and its timeline: written by SelectEdition on
    // the application's thread, read there and on the reader thread.
    mutable SpinLock TimelineLock;
    std::atomic<bool> VirtualPlayed{false};
    size_t PlayedEdition = 0;
    bool EditionSelected = false;
    Timeline Played;
    std::vector<ChapterRecord> MarkedChapters;
    // A virtual timeline's segment, in 100 ns: where it starts (the seek's
    // target), the piece holding that, the piece whose data the reader reads
    // from its start position (the seek's, or a restart's) with the cue time
    // and delivery start it was entered with, the piece being read, and the
    // stop (virtual; kUnlimitedStopTime: the end).
    REFERENCE_TIME SegmentStart = 0;
    size_t SeekPiece = 0;
    size_t ReadStartPiece = 0;
    REFERENCE_TIME ReadStartCueTime = 0;
    REFERENCE_TIME ReadStartDelivery = 0;
    size_t CurrentPiece = 0;
    REFERENCE_TIME VirtualStop = kUnlimitedStopTime;

    // The segments the file links to, made on the connecting thread (and by
    // a later SelectEdition, which FilterLock keeps from overlapping Init)
    // and never removed; a link's record is written once, before it is
    // added under TimelineLock, which the reader thread's lookups hold.
    CSegmentSource* Segments = nullptr;
    std::vector<std::unique_ptr<LinkedSegment>> Links;
    bool AcceptLinkedWebM = false;
    // The segment the frames come from (null: the open file), its first
    // Cluster's timecode, which their times count from, and its tracks that
    // stand for the delivered ones; as the timing fields above.
    LinkedSegment* ActiveLink = nullptr;
    uint64_t FrameBase = UINT64_MAX;
    int32_t LinkedVideoTrack = -1;
    int32_t LinkedAudioTrack = -1;
    int32_t LinkedSubtitleTrack = -1;
    CMediaType SentVideoType;  // as SentAudioType, for a segment's video
    // The tracks of the segment entered, by MKV_TRACK_ kind, whose types the
    // next frame delivered brings to the streams.
    const TrackInfo* SegmentTracks[3] = {nullptr, nullptr, nullptr};
    bool SegmentTypesPending = false;
    std::string LastSeekSegment;  // TimelineLock

    BOOL HasVideo = FALSE;
    int32_t VideoCodec = 0;
    CStreamNotify* VideoStream = nullptr;
    int32_t VideoTrack = -1;
    int32_t VideoNalLengthSize = 0;
    std::unique_ptr<uint8_t[]> AvcBuffer;
    BOOL VideoStarted = FALSE;
    // Within one pass of the block parser: the last frame was not delivered,
    // so the later frames of its lace (frames without a time of their own)
    // are not either.
    bool LaceDropped = false;

    BOOL HasAudio = FALSE;
    int32_t AudioCodec = MKV_CODEC_MPEG_AUDIO;
    CStreamNotify* AudioStream = nullptr;
    // Written by a switch on the delivering thread, read by the track
    // control's GetCurrentAudioTrack on the application's: atomic.
    std::atomic<int32_t> AudioTrack{-1};
    int32_t AacFrameDuration = kDefaultAacFrameDuration;
    // Big-endian PCM of the delivered audio track: bytes per sample to swap
    // (0: none), and the buffer the swapped frames are built in, grown to the
    // largest frame met.
    int32_t AudioSwapWidth = 0;
    std::unique_ptr<uint8_t[]> PcmBuffer;
    int32_t PcmBufferSize = 0;
    std::atomic<int32_t> RequestedAudioTrack{-1};
    // The last type a switch handed AudioStream (none yet: GUID_NULL major
    // type): the next switch compares against it, since a connected pin
    // reports the old type until the next frame carries the new one.
    CMediaType SentAudioType;

    BOOL HasSubtitle = FALSE;
    int32_t SubtitleCodec = MKV_CODEC_TEXT_UTF8;
    // The delivered subtitle track's layout (WebVTT: kWebVttWebM blocks lose
    // their identifier and settings lines); follows the track, not the type.
    int32_t SubtitleSubType = 0;
    CStreamNotify* SubtitleStream = nullptr;
    std::atomic<int32_t> SubtitleTrack{-1};  // as AudioTrack
    std::atomic<int32_t> RequestedSubtitleTrack{-1};
    CMediaType SentSubtitleType;  // as SentAudioType
};
