// Linked segments: the segments an ordered edition's chapters or the
// file's PrevUUID and NextUUID name, found through the segment source,
// opened, their tracks matched to the open file's, and read when their
// pieces play.

#include <algorithm>
#include <new>

#include "CMKVParser.h"
#include "ChaptersReader.h"

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr REFERENCE_TIME kNoTime = -1;
// A piece starts at the keyframe at or before its start.
constexpr bool kCueAtStartCounts = true;
// No chain of hard-linked segments is followed further than this.
constexpr size_t kMaxChainSegments = 256;

}  // namespace

LinkedSegment* CMKVParser::RequireLink(const std::string& uuid, uint32_t role) {
    for (const std::unique_ptr<LinkedSegment>& link : Links) {
        if (link->Uuid == uuid && link->Status != MKV_LINK_LOOP) return link.get();
    }
    std::unique_ptr<LinkedSegment> link(new (std::nothrow) LinkedSegment);
    if (!link) return nullptr;
    link->Uuid = uuid;
    link->Role = role;
    if (Segments == nullptr || !Segments->FindSegment(uuid, &link->Facts)) {
        link->Status = MKV_LINK_MISSING;
    } else {
        OpenLink(link.get());
    }
    LinkedSegment* added = link.get();
    // Under the lock: the reader thread looks links up while an edition is chosen.
    SpinLock::Guard lock(TimelineLock);
    try {
        Links.push_back(std::move(link));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return added;
}

void CMKVParser::AddLoop(const std::string& uuid, uint32_t role) {
    // A record of its own: the segment it names may be one that plays.
    std::unique_ptr<LinkedSegment> loop(new (std::nothrow) LinkedSegment);
    if (!loop) return;
    loop->Uuid = uuid;
    loop->Role = role;
    loop->Status = MKV_LINK_LOOP;
    SpinLock::Guard lock(TimelineLock);
    try {
        Links.push_back(std::move(loop));
    } catch (const std::bad_alloc&) {
    }
}

void CMKVParser::OpenLink(LinkedSegment* link) {
    if (!link->Open(Segments->OpenSegment(link->Uuid), AcceptLinkedWebM)) return;
    // Its frames come in through the same ring: the same window limit.
    link->Demux->SetWindowLimit(kInputWindowLimit);
    // It must carry what the file plays: its video, else its audio.
    const TrackInfo* ours = Choice.Video != nullptr ? FindTrack(MKV_TRACK_VIDEO, VideoTrack)
                                                    : FindTrack(MKV_TRACK_AUDIO, AudioTrack.load());
    if (ours == nullptr || link->Match(*ours) == nullptr) link->Status = MKV_LINK_NO_MATCHING_TRACK;
}

LinkedSegment* CMKVParser::SegmentOf(const TimelinePiece& piece) const {
    if (piece.SegmentUuid.empty()) return nullptr;
    for (const std::unique_ptr<LinkedSegment>& link : Links) {
        if (link->Uuid == piece.SegmentUuid && link->Status == MKV_LINK_FOUND) return link.get();
    }
    return nullptr;
}

std::vector<CMKVParser::LinkFacts> CMKVParser::GetLinks() const {
    SpinLock::Guard lock(TimelineLock);
    std::vector<LinkFacts> facts;
    for (const std::unique_ptr<LinkedSegment>& link : Links) {
        facts.push_back({link->Uuid, link->Role, link->Status, link->Facts.BytesProbed, link->Facts.Path});
    }
    return facts;
}

Timeline CMKVParser::ComposeTimeline(size_t edition, std::vector<ChapterRecord>* chainMarks) {
    Timeline composed = TimelineOf(edition);
    if (!composed.IsVirtual()) {
        // RFC 9559: ordered chapters supersede hard linking; without them
        // the file's PrevUUID and NextUUID make the presentation.
        const SegmentMetadata& metadata = Demux->GetMetadata();
        if (metadata.PrevUuid.empty() && metadata.NextUuid.empty()) return composed;
        return HardLinkChain(edition, chainMarks);
    }
    std::vector<std::string> linked;
    for (const TimelinePiece& piece : composed.Pieces()) {
        if (!piece.SegmentUuid.empty() && std::find(linked.begin(), linked.end(), piece.SegmentUuid) == linked.end())
            linked.push_back(piece.SegmentUuid);
    }
    for (const std::string& uuid : linked) {
        LinkedSegment* link = RequireLink(uuid, MKV_LINK_CHAPTER);
        if (link == nullptr || link->Status != MKV_LINK_FOUND) {
            composed.LeaveOutSegment(uuid);
            continue;
        }
        composed.ResolveSegment(uuid, link->Demux->GetDuration(), &link->Demux->GetMetadata().Editions);
    }
    // An edition of which nothing plays (every piece in a segment missing)
    // plays the file itself rather than nothing.
    if (composed.Duration() == 0) return Timeline::Flat(SegmentDurationNs());
    return composed;
}

Timeline CMKVParser::HardLinkChain(size_t edition, std::vector<ChapterRecord>* marks) {
    const SegmentMetadata& own = Demux->GetMetadata();
    std::vector<std::string> onPath = {own.SegmentUuid};
    auto visited = [&onPath](const std::string& uuid) {
        return std::find(onPath.begin(), onPath.end(), uuid) != onPath.end();
    };
    // Back along PrevUUID; a segment whose own NextUUID names another than
    // the one after it is not its predecessor (NextUUID takes precedence).
    std::vector<LinkedSegment*> before;
    std::string after = own.SegmentUuid;
    for (std::string previous = own.PrevUuid; !previous.empty() && before.size() < kMaxChainSegments;) {
        if (visited(previous)) {
            AddLoop(previous, MKV_LINK_PREVIOUS);
            break;
        }
        LinkedSegment* link = RequireLink(previous, MKV_LINK_PREVIOUS);
        if (link == nullptr || link->Status != MKV_LINK_FOUND) break;
        const SegmentMetadata& linked = link->Demux->GetMetadata();
        if (!linked.NextUuid.empty() && !after.empty() && linked.NextUuid != after) break;
        onPath.push_back(previous);
        before.insert(before.begin(), link);
        after = previous;
        previous = linked.PrevUuid;
    }
    std::vector<LinkedSegment*> later;
    for (std::string next = own.NextUuid; !next.empty() && later.size() < kMaxChainSegments;) {
        if (visited(next)) {
            AddLoop(next, MKV_LINK_NEXT);
            break;
        }
        LinkedSegment* link = RequireLink(next, MKV_LINK_NEXT);
        if (link == nullptr || link->Status != MKV_LINK_FOUND) break;
        onPath.push_back(next);
        later.push_back(link);
        next = link->Demux->GetMetadata().NextUuid;
    }
    if (before.empty() && later.empty()) return TimelineOf(edition);

    // Each segment whole, after the one before: from its first Cluster's
    // time for its Duration, whether its times continue the last one's or
    // start again.
    std::vector<TimelinePiece> pieces;
    std::vector<const MKVDemux*> demuxes;
    auto addSegment = [&](const std::string& uuid, const MKVDemux& demux, uint64_t origin) {
        TimelinePiece piece;
        piece.SegmentUuid = uuid;
        piece.SourceStartNs = static_cast<int64_t>(origin);
        piece.SourceEndNs = piece.SourceStartNs + std::max<int64_t>(demux.GetDuration(), 0);
        pieces.push_back(piece);
        demuxes.push_back(&demux);
    };
    for (LinkedSegment* link : before) addSegment(link->Uuid, *link->Demux, link->Origin());
    addSegment(std::string(), *Demux, FirstClusterOrigin());
    for (LinkedSegment* link : later) addSegment(link->Uuid, *link->Demux, link->Origin());
    // A segment whose times go on from the one before (RFC 9559 asks it)
    // plays at them: the one before ends where it starts. One that starts
    // again (as mkvmerge's split parts may) follows what played so far.
    for (size_t index = 1; index < pieces.size(); ++index) {
        if (pieces[index].SourceStartNs > pieces[index - 1].SourceStartNs)
            pieces[index - 1].SourceEndNs = pieces[index].SourceStartNs;
    }
    Timeline chain = Timeline::Chain(std::move(pieces));
    // Each segment's chapters mark its part: the open file's of the edition
    // presented, the others' of their default editions.
    for (size_t index = 0; index < chain.Pieces().size(); ++index) {
        const TimelinePiece& piece = chain.Pieces()[index];
        const SegmentMetadata& metadata = demuxes[index]->GetMetadata();
        const size_t marked = piece.SegmentUuid.empty() && edition < metadata.Editions.size() ? edition : metadata.DefaultEdition;
        if (marked >= metadata.Editions.size()) continue;
        for (ChapterRecord chapter : ChaptersReader::Marks(metadata.Editions[marked])) {
            const int64_t start = static_cast<int64_t>(chapter.StartNs);
            if (start >= piece.SourceEndNs) continue;
            chapter.StartNs = static_cast<uint64_t>(piece.VirtualStartNs + std::max<int64_t>(start - piece.SourceStartNs, 0));
            chapter.EndNs = -1;
            marks->push_back(std::move(chapter));
        }
    }
    return chain;
}

int32_t CMKVParser::LinkedTrackFor(int32_t storedTrack) const {
    if (storedTrack == LinkedVideoTrack) return VideoTrack;
    if (storedTrack == LinkedAudioTrack) return AudioTrack;
    if (storedTrack == LinkedSubtitleTrack) return SubtitleTrack;
    return -1;
}

void CMKVParser::EnterSegment(LinkedSegment* link) {
    // The open file's own pieces need nothing; a linked segment's tracks are
    // matched again each time (a switch may have changed the delivered ones).
    if (link == nullptr && ActiveLink == nullptr) return;
    ActiveLink = link;
    FrameBase = link != nullptr ? link->BaseTimecode : BaseTimecode;
    const TrackInfo* video = FindTrack(MKV_TRACK_VIDEO, VideoTrack);
    const TrackInfo* audio = FindTrack(MKV_TRACK_AUDIO, AudioTrack.load());
    const TrackInfo* subtitle = FindTrack(MKV_TRACK_SUBTITLE, SubtitleTrack.load());
    // The segment's own tracks that stand for the delivered ones.
    const TrackInfo* segmentVideo = video != nullptr && link != nullptr ? link->Match(*video) : video;
    const TrackInfo* segmentAudio = audio != nullptr && link != nullptr ? link->Match(*audio) : audio;
    const TrackInfo* segmentSubtitle = subtitle != nullptr && link != nullptr ? link->Match(*subtitle) : subtitle;
    LinkedVideoTrack = link != nullptr && segmentVideo != nullptr ? segmentVideo->TrackNumber : -1;
    LinkedAudioTrack = link != nullptr && segmentAudio != nullptr ? segmentAudio->TrackNumber : -1;
    LinkedSubtitleTrack = link != nullptr && segmentSubtitle != nullptr ? segmentSubtitle->TrackNumber : -1;
    if (segmentVideo != nullptr) VideoNalLengthSize = segmentVideo->Video.NalLengthSize;
    if (segmentAudio != nullptr) {
        if (segmentAudio->Codec == MKV_CODEC_AAC) AacFrameDuration = AacFrameDurationFor(segmentAudio->Audio);
        AudioSwapWidth = PcmSwapWidth(*segmentAudio);
    }
    // The types follow with the first frame delivered from the segment: a
    // pin not yet connected would otherwise offer the segment's type alone.
    SegmentTracks[MKV_TRACK_VIDEO] = segmentVideo;
    SegmentTracks[MKV_TRACK_AUDIO] = segmentAudio;
    SegmentTracks[MKV_TRACK_SUBTITLE] = segmentSubtitle;
    SegmentTypesPending = true;
}

void CMKVParser::FollowSegmentTypes() {
    SegmentTypesPending = false;
    if (const TrackInfo* video = SegmentTracks[MKV_TRACK_VIDEO]) FollowType(VideoStream, &SentVideoType, *video);
    if (const TrackInfo* audio = SegmentTracks[MKV_TRACK_AUDIO]) FollowType(AudioStream, &SentAudioType, *audio);
    if (const TrackInfo* subtitle = SegmentTracks[MKV_TRACK_SUBTITLE])
        FollowType(SubtitleStream, &SentSubtitleType, *subtitle);
}

HRESULT CMKVParser::ResolvePiecePositions(LinkedSegment* link, REFERENCE_TIME sourceStart, int64_t* startPosition,
                                          REFERENCE_TIME* startCueTime, REFERENCE_TIME sourceStop, int64_t* stopPosition) {
    if (link == nullptr)
        return ResolvePositions(sourceStart, startPosition, startCueTime, sourceStop, stopPosition, kCueAtStartCounts);
    // A linked segment through its own cues, else from its first Cluster to its end.
    const MKVDemux& demux = *link->Demux;
    const TrackInfo* ours = Choice.Video != nullptr ? FindTrack(MKV_TRACK_VIDEO, VideoTrack)
                                                    : FindTrack(MKV_TRACK_AUDIO, AudioTrack.load());
    const TrackInfo* seekTrack = ours != nullptr ? link->Match(*ours) : nullptr;
    const uint64_t scale = seekTrack != nullptr ? demux.GetTrackTimecodeScale(seekTrack->TrackNumber) : 0;
    const bool cued = demux.HasCues() && scale != 0;
    const uint64_t baseNs = link->Origin();
    uint64_t beforePosition = 0, beforeTime = 0, afterPosition = 0, afterTime = 0;
    bool afterFound = false;
    if (sourceStart != kNoTime) {
        *startPosition = link->FirstClusterPos;
        *startCueTime = 0;
        const uint64_t target = static_cast<uint64_t>(std::max<REFERENCE_TIME>(sourceStart, 0)) * kNanosecondsPerUnit + baseNs;
        if (cued && demux.FindCuePoints(seekTrack->TrackNumber, target, &beforePosition, &beforeTime, &afterPosition,
                                        &afterTime, &afterFound)) {
            if (afterFound && afterTime * scale == target) {
                beforePosition = afterPosition;
                beforeTime = afterTime;
            }
            *startPosition = static_cast<int64_t>(beforePosition + demux.GetSegmentDataStart());
            const uint64_t sinceBase = beforeTime > link->BaseTimecode ? beforeTime - link->BaseTimecode : 0;
            *startCueTime = static_cast<REFERENCE_TIME>(sinceBase * scale / kNanosecondsPerUnit);
        }
    }
    *stopPosition = link->FileLength;
    const uint64_t stopTarget = static_cast<uint64_t>(std::max<REFERENCE_TIME>(sourceStop, 0)) * kNanosecondsPerUnit + baseNs;
    uint64_t clusterAfter = 0;
    if (cued && demux.FindClusterAfter(seekTrack->TrackNumber, stopTarget, &clusterAfter, &afterFound) && afterFound)
        *stopPosition = static_cast<int64_t>(clusterAfter + demux.GetSegmentDataStart());
    return S_OK;
}
