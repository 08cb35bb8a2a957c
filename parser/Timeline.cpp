/*
 * Turns an edition's chapters, or a ready list of pieces, into a timeline of consecutive source
 * ranges plus marks. The factories fill PieceList and MarkList; for virtual timelines LayOut then
 * derives the virtual times from the piece lengths. Linked segments whose extent is still unknown
 * stay as placeholders: UnresolvedSegments names them, ResolveSegment fills in or leaves out their
 * pieces and lays everything out again. Marks refer to pieces by index, so a change to PieceList
 * must renumber them. Locate reads the finished layout.
 */
#include "Timeline.h"

#include <algorithm>

namespace {

// Chapter starts are unsigned; one beyond INT64_MAX is clamped, since a plain cast would make it
// negative and sort it first.
int64_t StartOf(const ChapterAtomRecord& chapter) {
    return chapter.StartNs > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(chapter.StartNs);
}

// The flat marks of a not-ordered edition: as ChaptersReader::Marks flattens them.
void AddFlatMarks(const std::vector<ChapterAtomRecord>& chapters, std::vector<TimelineMark>* marks) {
    for (const ChapterAtomRecord& chapter : chapters) {
        // Skipping a chapter here skips its nested ones too, whereas a hidden chapter loses only
        // its own mark.
        if (!chapter.Enabled || !chapter.HasStart) continue;
        if (!chapter.Hidden) marks->push_back({StartOf(chapter), &chapter, 0});
        AddFlatMarks(chapter.Children, marks);
    }
}

const EditionRecord* FindEdition(const std::vector<EditionRecord>& editions, uint64_t uid) {
    for (const EditionRecord& edition : editions) {
        if (edition.Uid == uid) return &edition;
    }
    return nullptr;
}

}  // namespace

Timeline Timeline::Flat(int64_t durationNs) {
    Timeline timeline;
    // An unknown or negative duration gives a piece of length 0, for which Locate returns false.
    timeline.PieceList.push_back({std::string(), 0, 0, std::max<int64_t>(durationNs, 0), 0, false});
    timeline.End = std::max<int64_t>(durationNs, 0);
    return timeline;
}

Timeline Timeline::FromEdition(const EditionRecord& edition, int64_t durationNs, const std::string& ownUuid) {
    if (!edition.Ordered) {
        Timeline timeline = Flat(durationNs);
        AddFlatMarks(edition.Chapters, &timeline.MarkList);
        // AddFlatMarks puts a parent before its nested chapters; the stable sort keeps that order
        // when they start at the same time.
        std::stable_sort(timeline.MarkList.begin(), timeline.MarkList.end(),
                         [](const TimelineMark& left, const TimelineMark& right) { return left.VirtualNs < right.VirtualNs; });
        return timeline;
    }
    Timeline timeline;
    timeline.Virtual = true;
    timeline.AddChapters(edition.Chapters, durationNs, ownUuid, true);
    timeline.LayOut();
    return timeline;
}

Timeline Timeline::Chain(std::vector<TimelinePiece> pieces) {
    Timeline timeline;
    timeline.Virtual = true;
    timeline.PieceList = std::move(pieces);
    timeline.LayOut();
    return timeline;
}

void Timeline::AddChapters(const std::vector<ChapterAtomRecord>& chapters, int64_t durationNs, const std::string& ownUuid,
                           bool withMarks) {
    for (const ChapterAtomRecord& chapter : chapters) {
        if (!chapter.Enabled || !chapter.HasStart) continue;
        // An end before the start is invalid: no content, and no mark for it.
        const bool invalid = chapter.Children.empty() && chapter.EndNs >= 0 && chapter.EndNs < StartOf(chapter);
        // Its content starts where the timeline is now, whatever it plays.
        if (withMarks && !chapter.Hidden && !invalid) MarkList.push_back({0, &chapter, PieceList.size()});
        // The parent's mark is already stored with the current piece count, so it lands where its
        // first playing nested chapter starts.
        if (!chapter.Children.empty()) {
            AddChapters(chapter.Children, durationNs, ownUuid, withMarks);
            continue;
        }
        TimelinePiece piece;
        // An empty UUID stands for the open file, so links back to it are never reported as
        // unresolved.
        piece.SegmentUuid = chapter.SegmentUuid == ownUuid ? std::string() : chapter.SegmentUuid;
        piece.SourceStartNs = StartOf(chapter);
        // Stands in for a whole edition of the linked segment; the chapter's own start and end are
        // dropped because ResolveSegment puts that edition's pieces here.
        if (!piece.SegmentUuid.empty() && chapter.SegmentEditionUid != 0) {
            piece.SegmentEditionUid = chapter.SegmentEditionUid;
            piece.SourceStartNs = 0;
            piece.SourceEndNs = kToSegmentEnd;
        } else if (chapter.EndNs >= 0) {
            // Invalid (before the start) or a mark only (at it): nothing plays.
            if (chapter.EndNs <= piece.SourceStartNs) continue;
            piece.SourceEndNs = chapter.EndNs;
        } else if (piece.SegmentUuid.empty()) {
            // With the duration unknown (0), or a start at or past it, there is nothing to play.
            if (durationNs <= piece.SourceStartNs) continue;
            piece.SourceEndNs = durationNs;
        } else {
            piece.SourceEndNs = kToSegmentEnd;
        }
        PieceList.push_back(piece);
    }
}

// Pieces of lengths 10, 0 and 5 start at 0, 10 and 10, and End becomes 15. A mark whose FirstPiece
// is 1 gets 10; one whose FirstPiece is 3, the piece count, gets 15. Everything is recomputed from
// zero, so it can run again after each change to the pieces.
void Timeline::LayOut() {
    End = 0;
    for (TimelinePiece& piece : PieceList) {
        piece.VirtualStartNs = End;
        End += piece.Length();
    }
    for (TimelineMark& mark : MarkList) {
        mark.VirtualNs = mark.FirstPiece < PieceList.size() ? PieceList[mark.FirstPiece].VirtualStartNs : End;
    }
}

std::vector<std::string> Timeline::UnresolvedSegments() const {
    std::vector<std::string> segments;
    for (const TimelinePiece& piece : PieceList) {
        // A linked piece with an explicit end and no edition already has its full range, so it is
        // not reported here.
        const bool unresolved = piece.SegmentEditionUid != 0 || piece.SourceEndNs == kToSegmentEnd;
        if (piece.Left || piece.SegmentUuid.empty() || !unresolved) continue;
        if (std::find(segments.begin(), segments.end(), piece.SegmentUuid) == segments.end()) segments.push_back(piece.SegmentUuid);
    }
    return segments;
}

void Timeline::ResolveSegment(const std::string& uuid, int64_t durationNs, const std::vector<EditionRecord>* editions) {
    std::vector<TimelinePiece> resolved;
    // Maps old piece indexes to new ones, with one extra slot for marks at the end. If the middle
    // one of three pieces becomes three pieces, the map is 0, 1, 4, 5, and a mark on old piece 2
    // moves to 4.
    std::vector<size_t> newIndex(PieceList.size() + 1, 0);
    for (size_t index = 0; index < PieceList.size(); ++index) {
        newIndex[index] = resolved.size();
        TimelinePiece piece = PieceList[index];
        if (piece.SegmentUuid != uuid || piece.Left) {
            resolved.push_back(piece);
            continue;
        }
        if (editions == nullptr) {
            // The piece stays in the list with length 0, so later pieces close the gap, and the
            // check above passes it over in later calls.
            piece.Left = true;
            resolved.push_back(piece);
            continue;
        }
        if (piece.SegmentEditionUid == 0) {
            if (piece.SourceEndNs == kToSegmentEnd) piece.SourceEndNs = durationNs;
            // A start at or past the segment's end leaves nothing to play: start 8 with duration 5
            // gives end 5, and the piece is left out.
            piece.Left = piece.SourceEndNs <= piece.SourceStartNs;
            resolved.push_back(piece);
            continue;
        }
        const EditionRecord* edition = FindEdition(*editions, piece.SegmentEditionUid);
        if (edition == nullptr) {
            piece.Left = true;
            resolved.push_back(piece);
            continue;
        }
        // The linked edition's own pieces, all in that segment: its links go no further.
        Timeline inner = FromEdition(*edition, durationNs, std::string());
        for (TimelinePiece innerPiece : inner.PieceList) {
            if (!innerPiece.SegmentUuid.empty()) continue;
            // These pieces have a definite end and no edition UID, so UnresolvedSegments does not
            // name the segment again for them.
            innerPiece.SegmentUuid = uuid;
            resolved.push_back(innerPiece);
        }
    }
    newIndex[PieceList.size()] = resolved.size();
    for (TimelineMark& mark : MarkList) mark.FirstPiece = newIndex[std::min(mark.FirstPiece, PieceList.size())];
    PieceList = std::move(resolved);
    LayOut();
}

bool Timeline::Locate(int64_t virtualNs, size_t* piece, int64_t* sourceNs) const {
    size_t found = PieceList.size();
    for (size_t index = 0; index < PieceList.size(); ++index) {
        // Empty pieces share their virtual start with the next piece and would otherwise be picked
        // in its place.
        if (PieceList[index].Length() == 0) continue;
        // The first playing piece is the fallback, and later ones replace it while they start at
        // or before the time. With pieces at 0 to 10 and 10 to 15, time 10 gives the second at its
        // start, time 20 the second clamped to its end, and time -3 the first at its start.
        if (found == PieceList.size() || PieceList[index].VirtualStartNs <= virtualNs) found = index;
    }
    if (found == PieceList.size()) return false;
    const TimelinePiece& chosen = PieceList[found];
    *piece = found;
    *sourceNs = chosen.SourceStartNs + std::clamp<int64_t>(virtualNs - chosen.VirtualStartNs, 0, chosen.Length());
    return true;
}
