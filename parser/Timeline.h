#pragma once
// The timeline a player presents for an edition: the file's own, or, for an
// ordered edition, a virtual one made of pieces of segments played one
// after another. Each piece is a range of a segment's own timeline (the
// open file's, or a linked segment's by its SegmentUUID) and starts where the
// pieces before it end. Maps a virtual time to its piece and the source time
// inside it, and places the edition's marks where their content starts.
//
// Times are nanoseconds on the Segment's timeline (as ChapterTimeStart).

#include <cstdint>
#include <string>
#include <vector>

#include "SegmentMetadata.h"

struct TimelinePiece {
    // The segment the piece plays: empty for the open file, else the
    // SegmentUUID (16 bytes) of a linked one.
    std::string SegmentUuid;
    // Non-zero: the piece stands for that edition of the linked segment,
    // played whole, until ResolveSegment replaces it by that edition's pieces.
    uint64_t SegmentEditionUid = 0;
    int64_t SourceStartNs = 0;
    // Excluded; kToSegmentEnd until the segment's duration is known.
    int64_t SourceEndNs = 0;
    int64_t VirtualStartNs = 0;  // laid out from the pieces before it
    bool Left = false;           // left out: its segment is missing or unplayable

    // What it plays: nothing while unresolved or left out.
    int64_t Length() const { return !Left && SourceEndNs > SourceStartNs ? SourceEndNs - SourceStartNs : 0; }
};

// A chapter's place on the timeline, for the markers.
struct TimelineMark {
    int64_t VirtualNs = 0;
    const ChapterAtomRecord* Chapter = nullptr;  // points into the edition the timeline was built from
    size_t FirstPiece = 0;  // the first piece its content plays in (the piece count: at the end)
};

class Timeline {
public:
    // A piece's end before its segment's duration is known.
    static constexpr int64_t kToSegmentEnd = -1;

    // The open file's own timeline: one piece from 0 to `durationNs` (0 when unknown).
    static Timeline Flat(int64_t durationNs);
    // The timeline of an edition. Not ordered: the file's own, with the
    // edition's marks. Ordered: its chapters in stored order, each playing
    // ChapterTimeStart to ChapterTimeEnd (one without an end: to the end of
    // its segment, `durationNs` for the open file); a chapter with nested
    // chapters plays those instead, whatever its own times; a disabled one
    // plays nothing, nor do its nested ones; an end before the start is
    // invalid and plays nothing; an end equal to it plays nothing and only
    // marks. A hidden chapter plays but has no mark. A ChapterSegmentUUID
    // equal to `ownUuid` names the open file.
    static Timeline FromEdition(const EditionRecord& edition, int64_t durationNs, const std::string& ownUuid);
    // A virtual timeline of these pieces, played in this order (hard-linked
    // segments one after another); no marks.
    static Timeline Chain(std::vector<TimelinePiece> pieces);

    bool IsVirtual() const { return Virtual; }
    const std::vector<TimelinePiece>& Pieces() const { return PieceList; }
    // The marks in time order: each visible, enabled chapter once (an
    // invalid one none), at the virtual time where its content starts (a
    // not-ordered edition: at its start on the file's own timeline).
    const std::vector<TimelineMark>& Marks() const { return MarkList; }
    // The linked segments the pieces name and are not yet resolved, each once, in order.
    std::vector<std::string> UnresolvedSegments() const;
    // The virtual duration: the end of the last piece; 0 when unknown.
    int64_t Duration() const { return End; }

    // A linked segment, once read: its pieces that play to its end end at
    // `durationNs`, and a piece standing for one of its editions plays that
    // edition (`editions`, found by EditionUID; an ordered one as its own
    // timeline, its further links left out). Null `editions`, or a piece of
    // an edition it lacks: the piece is left out. Lays the pieces out again.
    void ResolveSegment(const std::string& uuid, int64_t durationNs, const std::vector<EditionRecord>* editions);
    // A linked segment that cannot be read: its pieces are left out.
    void LeaveOutSegment(const std::string& uuid) { ResolveSegment(uuid, 0, nullptr); }

    // The piece holding `virtualNs` (the last one that plays anything for a
    // time at or past the end, the first for one before 0) and the source
    // time inside it. False when no piece plays anything.
    bool Locate(int64_t virtualNs, size_t* piece, int64_t* sourceNs) const;

private:
    void AddChapters(const std::vector<ChapterAtomRecord>& chapters, int64_t durationNs, const std::string& ownUuid,
                     bool withMarks);
    void LayOut();

    bool Virtual = false;
    std::vector<TimelinePiece> PieceList;
    std::vector<TimelineMark> MarkList;
    int64_t End = 0;
};
