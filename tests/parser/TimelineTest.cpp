// The timeline of an edition: an ordered one's pieces and marks by the
// chapters' rules (nested, disabled, hidden, invalid and mark-only chapters,
// chapters without an end), linked segments resolved or left out, and the
// mapping of a virtual time to its piece and source time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Timeline.h"

namespace QuorTest {
namespace {

// Timeline times are in nanoseconds; the helpers below take whole seconds and scale by this.
constexpr int64_t kSecond = 1000000000;

// A negative end means the chapter has none and is stored as -1; an end of 0 is a real end. The
// start is stored unsigned, so it must not be negative.
ChapterAtomRecord Chapter(int64_t startSeconds, int64_t endSeconds, std::vector<ChapterAtomRecord> children = {}) {
    ChapterAtomRecord chapter;
    chapter.HasStart = true;
    chapter.StartNs = static_cast<uint64_t>(startSeconds * kSecond);
    chapter.EndNs = endSeconds < 0 ? -1 : endSeconds * kSecond;
    chapter.Children = std::move(children);
    return chapter;
}

// Sets both flags at once: (true, true) is hidden but plays, (false, false) is disabled but not
// hidden.
ChapterAtomRecord With(ChapterAtomRecord chapter, bool hidden, bool enabled) {
    chapter.Hidden = hidden;
    chapter.Enabled = enabled;
    return chapter;
}

// An edition UID of 0 names no edition, so the chapter's own range of the linked segment plays.
// Another value plays that edition's pieces instead.
ChapterAtomRecord Linked(ChapterAtomRecord chapter, const std::string& uuid, uint64_t editionUid = 0) {
    chapter.SegmentUuid = uuid;
    chapter.SegmentEditionUid = editionUid;
    return chapter;
}

EditionRecord Ordered(std::vector<ChapterAtomRecord> chapters, uint64_t uid = 0) {
    EditionRecord edition;
    edition.Ordered = true;
    edition.Uid = uid;
    edition.Chapters = std::move(chapters);
    return edition;
}

struct Piece {
    std::string Segment;
    int64_t Start, End, Virtual;  // seconds
};

// Compares only pieces that have a length, so zero-length ones in the timeline are ignored. Times
// are cut to whole seconds, so inputs should be whole seconds too. A failed size check ends this
// helper but not the test that called it.
void ExpectPieces(const Timeline& timeline, const std::vector<Piece>& expected) {
    std::vector<Piece> playing;
    for (const TimelinePiece& piece : timeline.Pieces()) {
        if (piece.Length() > 0)
            playing.push_back({piece.SegmentUuid, piece.SourceStartNs / kSecond, piece.SourceEndNs / kSecond, piece.VirtualStartNs / kSecond});
    }
    ASSERT_EQ(playing.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE("piece " + std::to_string(index));
        EXPECT_EQ(playing[index].Segment, expected[index].Segment);
        EXPECT_EQ(playing[index].Start, expected[index].Start);
        EXPECT_EQ(playing[index].End, expected[index].End);
        EXPECT_EQ(playing[index].Virtual, expected[index].Virtual);
    }
}

std::vector<int64_t> MarkSeconds(const Timeline& timeline) {
    std::vector<int64_t> seconds;
    for (const TimelineMark& mark : timeline.Marks()) seconds.push_back(mark.VirtualNs / kSecond);
    return seconds;
}

// Segment UUIDs are raw 16-byte strings. The first stands for the file being played, the second
// for a linked one.
const std::string kOwn(16, '\x01');
const std::string kOther(16, '\x02');

TEST(TimelineTest, AnOrderedEditionPlaysItsChaptersByTheirRules) {
    const struct {
        const char* Name;
        EditionRecord Edition;
        // An empty segment name means the file itself.
        std::vector<Piece> Pieces;
        int64_t Duration;
        // Marks are virtual times in play order, and may repeat. In the nested case the parent and
        // its first child both mark 0, then the second child marks 10 and the last chapter 15. In
        // the mark-only case the chapter 7 to 7 marks 4, where the next one also starts.
        std::vector<int64_t> Marks;
    } cases[] = {
        {"a skipped opening", Ordered({Chapter(0, 10), Chapter(15, 60)}), {{"", 0, 10, 0}, {"", 15, 60, 10}}, 55, {0, 10}},
        {"stored order, not time order", Ordered({Chapter(30, 40), Chapter(0, 10)}), {{"", 30, 40, 0}, {"", 0, 10, 10}}, 20, {0, 10}},
        {"nested chapters play instead of their parent's range",
         Ordered({Chapter(0, 100, {Chapter(20, 30), Chapter(40, 45)}), Chapter(50, 51)}),
         {{"", 20, 30, 0}, {"", 40, 45, 10}, {"", 50, 51, 15}},
         16,
         {0, 0, 10, 15}},
        {"a disabled chapter plays nothing, nor its nested ones",
         Ordered({Chapter(0, 5), With(Chapter(5, 50, {Chapter(6, 7)}), false, false), Chapter(50, 60)}),
         {{"", 0, 5, 0}, {"", 50, 60, 5}},
         15,
         {0, 5}},
        {"a hidden chapter plays without a mark", Ordered({With(Chapter(0, 5), true, true), Chapter(10, 20)}),
         {{"", 0, 5, 0}, {"", 10, 20, 5}}, 15, {5}},
        {"an end before the start is invalid; at the start, a mark only",
         Ordered({Chapter(10, 5), Chapter(0, 4), Chapter(7, 7), Chapter(8, 9)}),
         {{"", 0, 4, 0}, {"", 8, 9, 4}},
         5,
         {0, 4, 4}},
        {"no end: to the end of the file", Ordered({Chapter(0, 2), Chapter(50, -1)}), {{"", 0, 2, 0}, {"", 50, 60, 2}}, 12, {0, 2}},
        {"the file's own UUID is the file", Ordered({Linked(Chapter(1, 3), kOwn)}), {{"", 1, 3, 0}}, 2, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case uses a 60-second file, which is where the chapter without an end stops: 50 to
        // 60. Passing the file's own UUID lets a link to itself count as local, with nothing left
        // to resolve.
        const Timeline timeline = Timeline::FromEdition(c.Edition, 60 * kSecond, kOwn);
        EXPECT_TRUE(timeline.IsVirtual());
        ExpectPieces(timeline, c.Pieces);
        EXPECT_EQ(timeline.Duration(), c.Duration * kSecond);
        EXPECT_EQ(MarkSeconds(timeline), c.Marks);
        EXPECT_TRUE(timeline.UnresolvedSegments().empty());
    }
}

TEST(TimelineTest, ANotOrderedEditionIsTheFilesOwnTimelineWithItsMarks) {
    EditionRecord edition;
    // The flags affect only the marks here: the disabled chapter at 9 removes nothing from the
    // single piece from 0 to 60.
    edition.Chapters = {Chapter(30, -1), With(Chapter(5, -1, {Chapter(7, -1)}), true, true),
                        With(Chapter(9, -1, {Chapter(10, -1)}), false, false)};
    const Timeline timeline = Timeline::FromEdition(edition, 60 * kSecond, kOwn);
    EXPECT_FALSE(timeline.IsVirtual());
    ExpectPieces(timeline, {{"", 0, 60, 0}});
    // A visible chapter under a hidden one marks; under a disabled one it does not.
    EXPECT_EQ(MarkSeconds(timeline), (std::vector<int64_t>{7, 30}));
}

TEST(TimelineTest, LinkedSegmentsAreResolvedOrLeftOut) {
    // The third chapter links back to the file that is playing. Following it could go round in
    // circles, so it must add no piece.
    EditionRecord linkedOrdered = Ordered({Chapter(1, 2), Chapter(3, 4), Linked(Chapter(0, 9), kOwn)}, 77);
    const std::vector<EditionRecord> linkedEditions = {linkedOrdered};
    // Three links to the same segment, one of each kind: a range with both ends, one running to
    // the segment's end, and one that names edition 77.
    const EditionRecord edition = Ordered({Chapter(0, 5), Linked(Chapter(10, 20), kOther), Linked(Chapter(0, -1), kOther),
                                           Linked(Chapter(0, 0), kOther, 77), Chapter(5, 6)});
    Timeline timeline = Timeline::FromEdition(edition, 60 * kSecond, kOwn);
    // Until the linked segment is read, only the ranges with both ends play.
    ExpectPieces(timeline, {{"", 0, 5, 0}, {kOther, 10, 20, 5}, {"", 5, 6, 15}});
    // Listed once, although three chapters refer to it.
    EXPECT_EQ(timeline.UnresolvedSegments(), std::vector<std::string>{kOther});

    // Resolving and leaving out both change the timeline, so each works on its own copy of the
    // unresolved one.
    Timeline resolved = timeline;
    resolved.ResolveSegment(kOther, 30 * kSecond, &linkedEditions);
    // To its end (30 s), then its ordered edition 77's own pieces; that edition's link to the first file goes no further.
    ExpectPieces(resolved, {{"", 0, 5, 0}, {kOther, 10, 20, 5}, {kOther, 0, 30, 15}, {kOther, 1, 2, 45}, {kOther, 3, 4, 46},
                            {"", 5, 6, 47}});
    // The pieces add up as 5 + 10 + 30 + 1 + 1 + 1 = 48 seconds.
    EXPECT_EQ(resolved.Duration(), 48 * kSecond);
    // The linked edition's own chapters add no marks: there is one at 45 for the chapter that
    // links to it, and none at 46.
    EXPECT_EQ(MarkSeconds(resolved), (std::vector<int64_t>{0, 5, 15, 45, 47}));
    EXPECT_TRUE(resolved.UnresolvedSegments().empty());

    Timeline missing = timeline;
    missing.LeaveOutSegment(kOther);
    // Leaving a segment out also drops its 10 to 20 range, which had counted as playable before,
    // so the last chapter moves from 15 to 5.
    ExpectPieces(missing, {{"", 0, 5, 0}, {"", 5, 6, 5}});
    EXPECT_EQ(missing.Duration(), 6 * kSecond);
    // The marks of what was left out fall where the next content starts.
    EXPECT_EQ(MarkSeconds(missing), (std::vector<int64_t>{0, 5, 5, 5, 5}));
    EXPECT_TRUE(missing.UnresolvedSegments().empty());
}

TEST(TimelineTest, AVirtualTimeLiesInOnePieceAtOneSourceTime) {
    // The chapter from 7 to 7 only marks a time and takes up no piece index, so 15 to 60 is piece
    // 1.
    const Timeline timeline = Timeline::FromEdition(Ordered({Chapter(0, 10), Chapter(7, 7), Chapter(15, 60)}), 60 * kSecond, kOwn);
    // Times are in milliseconds and scaled to nanoseconds below. Virtual 54999 lies 44999 into
    // piece 1, which starts at source 15000, giving 59999.
    const struct {
        int64_t VirtualMs;
        size_t Piece;
        int64_t SourceMs;
    } cases[] = {
        {-1000, 0, 0},      // before the start: the first piece's start
        {0, 0, 0},          //
        {9999, 0, 9999},    //
        {10000, 1, 15000},  // a piece's end is the next one's start
        {54999, 1, 59999},  //
        {90000, 1, 60000},  // past the end: the last piece's end
    };
    for (const auto& c : cases) {
        // Starting values that no row expects, so an output left unwritten is noticed.
        size_t piece = 99;
        int64_t source = -1;
        ASSERT_TRUE(timeline.Locate(c.VirtualMs * 1000000, &piece, &source)) << c.VirtualMs;
        EXPECT_EQ(piece, c.Piece) << c.VirtualMs;
        EXPECT_EQ(source, c.SourceMs * 1000000) << c.VirtualMs;
    }
    size_t piece = 0;
    int64_t source = 0;
    // With nothing but a mark there is no piece to land in, so even time 0 is not found.
    EXPECT_FALSE(Timeline::FromEdition(Ordered({Chapter(5, 5)}), 60 * kSecond, kOwn).Locate(0, &piece, &source));
}

}  // namespace
}  // namespace QuorTest
