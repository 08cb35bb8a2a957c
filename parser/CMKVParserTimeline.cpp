// The timeline presented: the edition played, and for an ordered edition
// the virtual timeline whose pieces the reader reads one after another.

#include <algorithm>

#include "CMKVParser.h"
#include "ChaptersReader.h"

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr REFERENCE_TIME kNoTime = -1;

const std::vector<EditionRecord> kNoEditions;

// The first display's string: a chapter's title where no language is asked.
std::u16string FirstTitle(const ChapterAtomRecord& chapter) {
    return chapter.Displays.empty() ? std::u16string() : chapter.Displays.front().String;
}

}  // namespace

const std::vector<EditionRecord>& CMKVParser::GetEditions() const {
    return Demux ? Demux->GetMetadata().Editions : kNoEditions;
}

size_t CMKVParser::GetPlayedEdition() const {
    SpinLock::Guard lock(TimelineLock);
    return PlayedEdition;
}

bool CMKVParser::IsVirtual() const { return VirtualPlayed.load(std::memory_order_acquire); }

Timeline CMKVParser::GetTimeline() const {
    SpinLock::Guard lock(TimelineLock);
    return Played;
}

std::string CMKVParser::GetSeekSegment() const {
    SpinLock::Guard lock(TimelineLock);
    return LastSeekSegment;
}

Timeline CMKVParser::TimelineOf(size_t edition) const {
    const std::vector<EditionRecord>& editions = GetEditions();
    if (edition >= editions.size()) return Timeline::Flat(SegmentDurationNs());
    return Timeline::FromEdition(editions[edition], SegmentDurationNs(), Demux->GetMetadata().SegmentUuid);
}

bool CMKVParser::WasEditionSelected() const {
    SpinLock::Guard lock(TimelineLock);
    return EditionSelected;
}

std::vector<ChapterRecord> CMKVParser::GetMarkedChapters() const {
    SpinLock::Guard lock(TimelineLock);
    return MarkedChapters;
}

int64_t CMKVParser::GetDuration() const {
    if (!IsVirtual()) return SourceDuration();
    SpinLock::Guard lock(TimelineLock);
    return Played.Duration();
}

int64_t CMKVParser::SegmentDurationNs() const {
    if (!Demux) return 0;
    return Demux->GetDuration() != 0 ? Demux->GetDuration() : IndexDuration;
}

REFERENCE_TIME CMKVParser::SampleTimeOf(int64_t segmentNs) const {
    const int64_t origin = static_cast<int64_t>(FirstClusterOrigin());
    return segmentNs <= origin ? 0 : (segmentNs - origin) / kNanosecondsPerUnit;
}

REFERENCE_TIME CMKVParser::SampleTimeOf(const TimelinePiece& piece, int64_t segmentNs) const {
    const LinkedSegment* link = SegmentOf(piece);
    if (link == nullptr) return SampleTimeOf(segmentNs);
    const int64_t origin = static_cast<int64_t>(link->Origin());
    return segmentNs <= origin ? 0 : (segmentNs - origin) / kNanosecondsPerUnit;
}

void CMKVParser::BuildTimeline(size_t edition, Timeline composed, std::vector<ChapterRecord> chainMarks) {
    const std::vector<EditionRecord>& editions = GetEditions();
    PlayedEdition = edition;
    Played = std::move(composed);
    MarkedChapters.clear();
    if (!chainMarks.empty() || (Played.IsVirtual() && edition >= editions.size())) {
        // A chain of hard-linked segments: each one's chapters mark its part.
        MarkedChapters = std::move(chainMarks);
    } else if (edition >= editions.size()) {
        if (Demux) MarkedChapters = Demux->GetMetadata().Chapters;
    } else if (!Played.IsVirtual()) {
        // The marks as the file's own timeline has always shown them.
        MarkedChapters = ChaptersReader::Marks(editions[edition]);
    } else {
        for (const TimelineMark& mark : Played.Marks()) {
            ChapterRecord chapter;
            chapter.StartNs = static_cast<uint64_t>(mark.VirtualNs);
            chapter.Title = FirstTitle(*mark.Chapter);
            chapter.Displays = mark.Chapter->Displays;
            MarkedChapters.push_back(std::move(chapter));
        }
    }
    VirtualPlayed.store(Played.IsVirtual(), std::memory_order_release);
}

HRESULT CMKVParser::SelectEdition(size_t index) {
    if (!Demux) return E_FAIL;
    if (index >= GetEditions().size()) return E_INVALIDARG;
    if (index == GetPlayedEdition()) return S_FALSE;
    // Its links are looked for before the lock: that reads files.
    std::vector<ChapterRecord> chainMarks;
    Timeline composed = ComposeTimeline(index, &chainMarks);
    SpinLock::Guard lock(TimelineLock);
    EditionSelected = true;
    BuildTimeline(index, std::move(composed), std::move(chainMarks));
    SegmentStart = 0;
    SeekPiece = ReadStartPiece = CurrentPiece = 0;
    ReadStartCueTime = ReadStartDelivery = 0;
    VirtualStop = kUnlimitedStopTime;
    // The frames' timing is the reader thread's: the seek that presents the
    // edition sets it (SetSegment), while the reader is paused.
    return S_OK;
}

bool CMKVParser::LocateVirtual(REFERENCE_TIME virtualTime, size_t* piece, REFERENCE_TIME* sourceTime) const {
    int64_t sourceNs = 0;
    if (!Played.Locate(std::max<REFERENCE_TIME>(virtualTime, 0) * kNanosecondsPerUnit, piece, &sourceNs)) return false;
    *sourceTime = SampleTimeOf(Played.Pieces()[*piece], sourceNs);
    return true;
}

REFERENCE_TIME CMKVParser::PieceStopTime(size_t piece) const {
    const TimelinePiece& record = Played.Pieces()[piece];
    REFERENCE_TIME end = SampleTimeOf(record, record.SourceEndNs);
    const REFERENCE_TIME virtualStart = record.VirtualStartNs / kNanosecondsPerUnit;
    const REFERENCE_TIME virtualEnd = (record.VirtualStartNs + record.Length()) / kNanosecondsPerUnit;
    if (VirtualStop != kUnlimitedStopTime && VirtualStop < virtualEnd) {
        end = std::min(end, SampleTimeOf(record, record.SourceStartNs) +
                                std::max<REFERENCE_TIME>(VirtualStop - virtualStart, 0));
    }
    return end;
}

void CMKVParser::SetPrerollBefore(REFERENCE_TIME start) {
    for (CStreamNotify* stream : {VideoStream, AudioStream, SubtitleStream}) {
        if (stream != nullptr) stream->SetPrerollBefore(start);
    }
}

void CMKVParser::EnterPiece(size_t piece, REFERENCE_TIME cueTime, REFERENCE_TIME deliveryStart) {
    if (piece >= Played.Pieces().size()) return;
    CurrentPiece = piece;
    const TimelinePiece& record = Played.Pieces()[piece];
    EnterSegment(SegmentOf(record));
    const REFERENCE_TIME virtualStart = record.VirtualStartNs / kNanosecondsPerUnit;
    // The samples' times of the piece, moved to where it lies in the segment.
    TimeBase = SampleTimeOf(record, record.SourceStartNs) - (virtualStart - SegmentStart);
    StartGate = cueTime;
    DeliveryStart = deliveryStart;
    // Ends are excluded: the next piece starts there.
    StopTime = PieceStopTime(piece) - 1;
    // The piece a seek lands in shows from its target on, as any seek does
    // (what comes before it has negative times); a later piece from its
    // own start, the frames before it only decoded.
    SetPrerollBefore(piece == SeekPiece ? 0 : virtualStart - SegmentStart);
}

HRESULT CMKVParser::GetStartRange(int64_t* startPosition, int64_t* stopPosition, std::string* segment) {
    if (startPosition == nullptr || stopPosition == nullptr) return E_POINTER;
    if (!Demux) return E_FAIL;
    if (segment != nullptr) segment->clear();
    if (!IsVirtual()) {
        *startPosition = FirstClusterPos;
        *stopPosition = -1;
        return S_OK;
    }
    REFERENCE_TIME cueTime = 0;
    const HRESULT hr = GetSeekPositions(0, startPosition, &cueTime, kNoTime, stopPosition);
    if (FAILED(hr)) return hr;
    if (segment != nullptr) *segment = GetSeekSegment();
    SetSegment(0, cueTime, kNoTime);
    return S_OK;
}

HRESULT CMKVParser::GetSeekPositions(REFERENCE_TIME start, int64_t* startPosition, REFERENCE_TIME* startCueTime,
                                     REFERENCE_TIME stop, int64_t* stopPosition) {
    if (!IsVirtual()) return ResolvePositions(start, startPosition, startCueTime, stop, stopPosition);
    if (!Demux) return E_FAIL;
    const bool startGiven = start != kNoTime;
    if (startGiven && (startPosition == nullptr || startCueTime == nullptr)) return E_INVALIDARG;
    if (stopPosition == nullptr) return E_INVALIDARG;
    // The reader reads the piece the start lies in, to its end (or to the
    // stop, when that comes first); the pieces after it follow one by one.
    REFERENCE_TIME sourceStart = kNoTime;
    REFERENCE_TIME sourceStop = 0;
    LinkedSegment* link = nullptr;
    {
        SpinLock::Guard lock(TimelineLock);
        size_t piece = ReadStartPiece;
        if (startGiven && !LocateVirtual(start, &piece, &sourceStart)) return E_FAIL;
        if (piece >= Played.Pieces().size()) return E_FAIL;
        const REFERENCE_TIME keptStop = VirtualStop;
        if (stop != kNoTime) VirtualStop = stop;
        sourceStop = PieceStopTime(piece);
        VirtualStop = keptStop;
        link = SegmentOf(Played.Pieces()[piece]);
        LastSeekSegment = link != nullptr ? link->Uuid : std::string();
    }
    // Outside the lock: without cues this may walk the index of Clusters.
    return ResolvePiecePositions(link, sourceStart, startPosition, startCueTime, sourceStop, stopPosition);
}

void CMKVParser::SetVirtualSegment(REFERENCE_TIME start, REFERENCE_TIME startCueTime, REFERENCE_TIME stop) {
    // Every piece is timed as through the cues: its start is known.
    CueTiming = true;
    SpinLock::Guard lock(TimelineLock);
    if (stop != kNoTime) VirtualStop = stop;
    if (start != kNoTime) {
        REFERENCE_TIME sourceStart = 0;
        size_t piece = 0;
        if (!LocateVirtual(start, &piece, &sourceStart)) return;
        SegmentStart = start;
        SeekPiece = ReadStartPiece = piece;
        ReadStartCueTime = startCueTime;
        ReadStartDelivery = 0;
    }
    EnterPiece(ReadStartPiece, ReadStartCueTime, ReadStartDelivery);
}

void CMKVParser::RestartVirtualSegment(REFERENCE_TIME position, REFERENCE_TIME startCueTime) {
    SpinLock::Guard lock(TimelineLock);
    REFERENCE_TIME sourceStart = 0;
    size_t piece = 0;
    if (!LocateVirtual(position, &piece, &sourceStart)) return;
    ReadStartPiece = piece;
    ReadStartCueTime = startCueTime;
    ReadStartDelivery = std::max<REFERENCE_TIME>(0, position - SegmentStart);
    EnterPiece(ReadStartPiece, ReadStartCueTime, ReadStartDelivery);
}

HRESULT CMKVParser::BeginNextPiece(int64_t* startPosition, int64_t* stopPosition, std::string* segment) {
    if (startPosition == nullptr || stopPosition == nullptr) return E_POINTER;
    if (!Demux || !IsVirtual()) return S_FALSE;
    size_t next = 0;
    REFERENCE_TIME virtualStart = 0, sourceStart = 0, sourceStop = 0;
    LinkedSegment* link = nullptr;
    {
        SpinLock::Guard lock(TimelineLock);
        const std::vector<TimelinePiece>& pieces = Played.Pieces();
        next = CurrentPiece + 1;
        while (next < pieces.size() && pieces[next].Length() == 0) ++next;
        if (next >= pieces.size()) return S_FALSE;
        virtualStart = pieces[next].VirtualStartNs / kNanosecondsPerUnit;
        if (VirtualStop != kUnlimitedStopTime && virtualStart >= VirtualStop) return S_FALSE;
        sourceStart = SampleTimeOf(pieces[next], pieces[next].SourceStartNs);
        sourceStop = PieceStopTime(next);
        link = SegmentOf(pieces[next]);
    }
    REFERENCE_TIME cueTime = 0;
    if (FAILED(ResolvePiecePositions(link, sourceStart, startPosition, &cueTime, sourceStop, stopPosition))) return S_FALSE;
    if (segment != nullptr) *segment = link != nullptr ? link->Uuid : std::string();
    // The data read next lies elsewhere (in this file or another): the
    // scanner starts afresh, video at a keyframe, and every stream says
    // that time jumped.
    ActiveDemux()->Reset();
    if (link != nullptr) link->Demux->Reset();
    Demux->Reset();
    VideoStarted = FALSE;
    for (CStreamNotify* stream : {VideoStream, AudioStream, SubtitleStream}) {
        if (stream != nullptr) stream->MarkDiscontinuity();
    }
    SpinLock::Guard lock(TimelineLock);
    EnterPiece(next, cueTime, virtualStart - SegmentStart);
    return S_OK;
}
