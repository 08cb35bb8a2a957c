// What the header scan reads for players besides the tracks: every edition
// with its chapter tree as stored, the chapters of the edition played
// (flattened, in time order, hidden ones left out), the title, the author and
// copyright of the global tags, the editions' titles, the Segment's UUIDs,
// and the bounds that keep a hostile Chapters element from being followed
// down or out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemuxTestFile.h"
#include "MetadataReader.h"

namespace QuorTest {
namespace {

using MatroskaId::kTitle;
using MatroskaId::kEditionEntry;
using MatroskaId::kEditionFlagDefault;
using MatroskaId::kEditionUid;
using MatroskaId::kEditionFlagHidden;
using MatroskaId::kEditionFlagOrdered;
using MatroskaId::kEditionDisplay;
using MatroskaId::kEditionString;
using MatroskaId::kEditionLanguageIetf;
using MatroskaId::kChapterUid;
using MatroskaId::kChapterSegmentUuid;
using MatroskaId::kChapterSegmentEditionUid;
using MatroskaId::kChapLanguageIetf;
using MatroskaId::kTagEditionUid;
using MatroskaId::kSegmentUuid;
using MatroskaId::kPrevUuid;
using MatroskaId::kNextUuid;
using MatroskaId::kChapterAtom;
using MatroskaId::kChapterTimeStart;
using MatroskaId::kChapterTimeEnd;
using MatroskaId::kChapterFlagHidden;
using MatroskaId::kChapterFlagEnabled;
using MatroskaId::kChapterDisplay;
using MatroskaId::kChapString;
using MatroskaId::kChapLanguage;
using MatroskaId::kTag;
using MatroskaId::kTargets;
using MatroskaId::kTargetTypeValue;
using MatroskaId::kTagTrackUid;
using MatroskaId::kSimpleTag;
using MatroskaId::kTagName;
using MatroskaId::kTagString;

// Chapter times in Matroska are plain nanoseconds, not ticks of the Segment's TimecodeScale, so a
// start of 5 * kSecond is five seconds whatever scale the Info states.
constexpr uint64_t kSecond = 1000000000;

// Writes no ChapLanguage, so a chapter built with this has a display whose language the reader
// must fill in itself; the tree test expects "eng" for it.
Bytes Display(const std::string& text) { return Master(kChapterDisplay, {Utf8Element(kChapString, text)}); }

// Takes the children by value because the start is inserted in front of them. ChapterTimeStart is
// therefore the first child, and the rest follow in the order given, nested atoms included.
Bytes Atom(uint64_t startNs, std::vector<Bytes> children) {
    children.insert(children.begin(), UnsignedElement(kChapterTimeStart, startNs));
    return Master(kChapterAtom, children);
}

Bytes SimpleTag(const std::string& name, const std::string& value) {
    return Master(kSimpleTag, {StringElement(kTagName, name), Utf8Element(kTagString, value)});
}

// The Title element is added whatever the text is, even for the empty default of FileWith. A test
// that needs a file without a title has to pass its own Info, as the one on title and tags does.
Bytes TitledInfo(const std::string& title) {
    InfoFields info;
    info.TimecodeScale = 1000000;
    info.ExtraChildren = {Utf8Element(kTitle, title)};
    return InfoElement(info);
}

// A playable file with the given elements between the Tracks and the first Cluster.
Bytes FileWith(const std::vector<Bytes>& beforeClusters, const Bytes& info = TitledInfo("")) {
    std::vector<Bytes> children = {info, TracksElement({VideoTrack(1)})};
    children.insert(children.end(), beforeClusters.begin(), beforeClusters.end());
    // The Cluster goes last, so a scan that runs forward meets the added elements before any media
    // data. The layout with Chapters and Tags behind the Cluster needs a SeekHead and is built by
    // hand in its own test.
    children.push_back(OneBlockCluster(0));
    return SegmentFile(children);
}

// One entry of the flattened list. End is signed because -1 stands for a chapter without
// ChapterTimeEnd; the reader does not fill it in from the next chapter's start.
struct ExpectedChapter {
    uint64_t Start;
    int64_t End;
    std::u16string Title;
};

void ExpectChapters(const SegmentMetadata& metadata, const std::vector<ExpectedChapter>& expected) {
    // The sizes must agree before the loop indexes both lists. A fatal failure here returns from
    // this helper only, so the calling test carries on with its remaining checks.
    ASSERT_EQ(metadata.Chapters.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(metadata.Chapters[index].StartNs, expected[index].Start);
        EXPECT_EQ(metadata.Chapters[index].EndNs, expected[index].End);
        // The comparison reports just true or false on failure, so the index traced above is what
        // tells which chapter's title differs.
        EXPECT_TRUE(metadata.Chapters[index].Title == expected[index].Title);
    }
}

// The chosen edition stores its chapters at 5 (with 6 inside), 2 (with 3 inside), 4 (with a child
// just after it), 1 and 9 seconds. Leaving out 2 for its hidden flag and 4 with its child for the
// disabled one, then sorting by start, gives 1, 3, 5, 6, 9.
TEST(SegmentMetadataTest, TheEditionPlayedFlattenedInTimeOrder) {
    // This edition comes first in the file but carries no default flag. Were it taken by position,
    // the list would hold a single chapter at 0 instead of the five expected.
    const Bytes first = Master(kEditionEntry, {Atom(0, {Display("first edition")})});
    const Bytes chosen = Master(
        kEditionEntry,
        {UnsignedElement(kEditionFlagDefault, 1),
         // Its first display names it; the second is another language's.
         Atom(5 * kSecond, {UnsignedElement(kChapterTimeEnd, 8 * kSecond), Display("Five"),
                            Master(kChapterDisplay, {Utf8Element(kChapString, "Fünf"), StringElement(kChapLanguage, "ger")}),
                            Atom(6 * kSecond, {Display("Six, inside five")})}),
         // Hidden: only itself, each chapter's flag standing on its own; disabled, and its child with it.
         Atom(2 * kSecond, {UnsignedElement(kChapterFlagHidden, 1), Display("hidden"), Atom(3 * kSecond, {Display("under hidden")})}),
         Atom(4 * kSecond, {UnsignedElement(kChapterFlagEnabled, 0), Display("disabled"),
                            Atom(4 * kSecond + 1, {Display("under disabled")})}),
         Atom(1 * kSecond, {Display("Ein ♪")}),
         // No display: a chapter without a title.
         Atom(9 * kSecond, {})});
    OpenedFile file(FileWith({Master(MatroskaId::kChapters, {first, chosen})}));
    ASSERT_TRUE(file.Opened);
    // A reference into the demultiplexer, which is why `file` has to stay in scope for as long as
    // the metadata is read.
    const SegmentMetadata& metadata = file.Demux.GetMetadata();
    EXPECT_TRUE(metadata.HasChapters);
    // Only the chapter at 5 seconds stores an end, so the others expect -1. Its title is "Five",
    // from the first display, although a German one follows.
    ExpectChapters(metadata, {{1 * kSecond, -1, u"Ein \u266A"},
                              {3 * kSecond, -1, u"under hidden"},
                              {5 * kSecond, static_cast<int64_t>(8 * kSecond), u"Five"},
                              {6 * kSecond, -1, u"Six, inside five"},
                              {9 * kSecond, -1, u""}});
}

// The first edition has no default flag and the second states 0, so neither is marked. The
// fallback is the first in file order, giving A and B and not C.
TEST(SegmentMetadataTest, WithoutADefaultFlagTheFirstEditionPlays) {
    const Bytes first = Master(kEditionEntry, {Atom(0, {Display("A")}), Atom(kSecond, {Display("B")})});
    const Bytes second = Master(kEditionEntry, {UnsignedElement(kEditionFlagDefault, 0), Atom(0, {Display("C")})});
    OpenedFile file(FileWith({Master(MatroskaId::kChapters, {first, second})}));
    ExpectChapters(file.Demux.GetMetadata(), {{0, -1, u"A"}, {kSecond, -1, u"B"}});
}

TEST(SegmentMetadataTest, TitleAndTheGlobalTagsAuthorAndCopyright) {
    const Bytes tags = Master(MatroskaId::kTags,
                              {// A track's tags are not the file's.
                               Master(kTag, {Master(kTargets, {UnsignedElement(kTagTrackUid, 77)}), SimpleTag("ARTIST", "track artist")}),
                               Master(kTag, {Master(kTargets, {UnsignedElement(kTargetTypeValue, 50)}), SimpleTag("TITLE", "ignored"),
                                             SimpleTag("ARTIST", "Ärtist")}),
                               // A UID of 0 stands for the whole file; the first ARTIST stays.
                               Master(kTag, {Master(kTargets, {UnsignedElement(kTagTrackUid, 0)}), SimpleTag("ARTIST", "later"),
                                             SimpleTag("COPYRIGHT", "© 2026")})});
    // The title comes from the Info's Title element. The global tag named TITLE, with the value
    // "ignored", must not replace it.
    OpenedFile file(FileWith({tags}, TitledInfo("Der Titel")));
    const SegmentMetadata& metadata = file.Demux.GetMetadata();
    EXPECT_TRUE(metadata.HasTitle);
    EXPECT_TRUE(metadata.Title == u"Der Titel");
    EXPECT_TRUE(metadata.HasAuthor);
    // The tag's text is UTF-8 in the file and UTF-16 in the metadata, so the expected value is
    // written with an escape for the one code unit that the two-byte letter becomes.
    EXPECT_TRUE(metadata.Author == u"\u00C4rtist");
    EXPECT_TRUE(metadata.HasCopyright);
    EXPECT_TRUE(metadata.Copyright == u"\u00A9 2026");

    // This Info has no Title child at all. That separates a missing title, for which HasTitle is
    // false, from one that is stored; without Tags and Chapters their flags must be false as well.
    InfoFields untitled;
    OpenedFile plain(FileWith({}, InfoElement(untitled)));
    EXPECT_FALSE(plain.Demux.GetMetadata().HasTitle);
    EXPECT_FALSE(plain.Demux.GetMetadata().HasAuthor);
    EXPECT_FALSE(plain.Demux.GetMetadata().HasChapters);
}

TEST(SegmentMetadataTest, ChaptersAndTagsAfterTheClustersAreFoundThroughTheSeekHead) {
    MatroskaFileBuilder builder;
    builder.AddEbmlHeader();
    builder.BeginSegment();
    // Each entry pairs an element ID with a label, and the element later added under the same
    // label is the one it points to. Without these entries nothing ahead of the Cluster would tell
    // of the Chapters and Tags behind it.
    builder.AddSeekHead({{MatroskaId::kChapters, "Chapters"}, {MatroskaId::kTags, "Tags"}});
    builder.Add(TitledInfo("t"));
    builder.Add(TracksElement({VideoTrack(1)}));
    // The label lets the test ask for this element's offset afterwards, to compare it with the
    // position from which the demultiplexer starts reading.
    builder.Add(OneBlockCluster(0), "Cluster");
    builder.Add(Master(MatroskaId::kChapters, {Master(kEditionEntry, {Atom(kSecond, {Display("late")})})}), "Chapters");
    builder.Add(Master(MatroskaId::kTags, {Master(kTag, {SimpleTag("COPYRIGHT", "at the end")})}), "Tags");
    OpenedFile file(builder.Build());
    ASSERT_TRUE(file.Opened);
    // The jumps move nothing the stream starts from.
    EXPECT_EQ(file.FirstClusterPosition, static_cast<int64_t>(builder.OffsetOf("Cluster")));
    ExpectChapters(file.Demux.GetMetadata(), {{kSecond, -1, u"late"}});
    EXPECT_TRUE(file.Demux.GetMetadata().Copyright == u"at the end");
    // The Tracks element lies before the Cluster and must be listed exactly once, unaffected by
    // the jumps to the end of the file and back.
    EXPECT_EQ(file.Tracks.Count, 1);
}

// A Matroska UUID is 16 bytes. Filling all of them with one value lets a test write the expected
// string as 16 copies of that character.
Bytes Uuid(uint8_t fill) { return Bytes(16, fill); }

// Unlike the flattened list, the tree must keep what is hidden or disabled, in stored order. The
// file has a hidden edition first and the default, ordered one second, so both the raw records and
// the choice of edition can be checked.
TEST(SegmentMetadataTest, EveryEditionWithItsChapterTreeAsStored) {
    const Bytes theatrical = Master(
        kEditionEntry, {UnsignedElement(kEditionUid, 11), UnsignedElement(kEditionFlagHidden, 1),
                        Master(kEditionDisplay, {Utf8Element(kEditionString, "Kinofassung"), StringElement(kEditionLanguageIetf, "de")}),
                        Atom(0, {UnsignedElement(kChapterUid, 101), Display("Anfang")})});
    // The opening chapter mixes old-style and IETF languages in one display, with the IETF one
    // between the two others, and adds a second display without any. The reader must sort the
    // languages into two lists and keep the order inside each.
    const Bytes cut = Master(
        kEditionEntry,
        {UnsignedElement(kEditionUid, 22), UnsignedElement(kEditionFlagDefault, 1), UnsignedElement(kEditionFlagOrdered, 1),
         Atom(kSecond, {UnsignedElement(kChapterUid, 201), UnsignedElement(kChapterTimeEnd, 4 * kSecond),
                        Element(kChapterSegmentUuid, Uuid(0xAB)), UnsignedElement(kChapterSegmentEditionUid, 7),
                        Master(kChapterDisplay, {Utf8Element(kChapString, "Opening"), StringElement(kChapLanguage, "eng"),
                                                 StringElement(kChapLanguageIetf, "en-GB"), StringElement(kChapLanguage, "fre")}),
                        Master(kChapterDisplay, {Utf8Element(kChapString, "Vorspann")}),
                        Atom(2 * kSecond, {UnsignedElement(kChapterFlagHidden, 1), UnsignedElement(kChapterFlagEnabled, 0)})}),
         // A UUID of another size is none.
         Atom(5 * kSecond, {Element(kChapterSegmentUuid, Bytes(15, 1))})});
    OpenedFile file(FileWith({Master(MatroskaId::kChapters, {theatrical, cut})}));
    ASSERT_TRUE(file.Opened);
    const SegmentMetadata& metadata = file.Demux.GetMetadata();
    ASSERT_EQ(metadata.Editions.size(), 2u);
    // DefaultEdition is an index into Editions, not an edition UID: the flagged edition has UID 22
    // and index 1.
    EXPECT_EQ(metadata.DefaultEdition, 1u);

    const EditionRecord& first = metadata.Editions[0];
    EXPECT_EQ(first.Uid, 11u);
    EXPECT_TRUE(first.Hidden);
    // The first edition stores neither the default nor the ordered flag, so both must read false
    // here.
    EXPECT_FALSE(first.Default);
    EXPECT_FALSE(first.Ordered);
    ASSERT_EQ(first.Displays.size(), 1u);
    EXPECT_TRUE(first.Displays[0].String == u"Kinofassung");
    EXPECT_EQ(first.Displays[0].LanguagesBcp47, std::vector<std::string>{"de"});
    EXPECT_TRUE(first.Displays[0].Languages.empty()) << "an EditionDisplay has no ISO 639-2 language";
    ASSERT_EQ(first.Chapters.size(), 1u);
    EXPECT_EQ(first.Chapters[0].Uid, 101u);
    // A display without a language is in Matroska's default one.
    EXPECT_EQ(first.Chapters[0].Displays[0].Languages, std::vector<std::string>{"eng"});

    const EditionRecord& second = metadata.Editions[1];
    EXPECT_TRUE(second.Default);
    EXPECT_TRUE(second.Ordered);
    ASSERT_EQ(second.Chapters.size(), 2u);
    const ChapterAtomRecord& opening = second.Chapters[0];
    EXPECT_EQ(opening.Uid, 201u);
    EXPECT_EQ(opening.StartNs, kSecond);
    EXPECT_EQ(opening.EndNs, static_cast<int64_t>(4 * kSecond));
    // The UUID is held as the raw 16 bytes in a string, not as hexadecimal text.
    EXPECT_EQ(opening.SegmentUuid, std::string(16, '\xAB'));
    EXPECT_EQ(opening.SegmentEditionUid, 7u);
    ASSERT_EQ(opening.Displays.size(), 2u);
    EXPECT_EQ(opening.Displays[0].Languages, (std::vector<std::string>{"eng", "fre"}));
    EXPECT_EQ(opening.Displays[0].LanguagesBcp47, std::vector<std::string>{"en-GB"});
    // The child is both hidden and disabled. It stays in the tree with its flags, while the
    // flattened list checked at the end leaves it out.
    ASSERT_EQ(opening.Children.size(), 1u);
    EXPECT_TRUE(opening.Children[0].Hidden);
    EXPECT_FALSE(opening.Children[0].Enabled);
    // The second chapter's UUID has 15 bytes. It is dropped and the field left empty, but the
    // chapter itself is kept.
    EXPECT_TRUE(second.Chapters[1].SegmentUuid.empty());
    // The marks are the default edition's, whatever the other holds.
    ExpectChapters(metadata, {{kSecond, static_cast<int64_t>(4 * kSecond), u"Opening"}, {5 * kSecond, -1, u""}});
    // A flattened chapter carries the full list of displays along with the title taken from the
    // first, so a player can still pick another language.
    EXPECT_EQ(metadata.Chapters[0].Displays.size(), 2u);
}

// The file has no Chapters element, so the edition title cannot hang on an edition record. It is
// kept as a pair of edition UID and text, to be matched by UID.
TEST(SegmentMetadataTest, EditionTitlesAndTheSegmentsUuids) {
    const Bytes tags = Master(
        MatroskaId::kTags,
        {Master(kTag, {Master(kTargets, {UnsignedElement(kTargetTypeValue, 50), UnsignedElement(kTagEditionUid, 22)}),
                       SimpleTag("TITLE", "Director's cut"), SimpleTag("ARTIST", "not the file's")}),
         // An edition and a track together name no edition alone.
         Master(kTag, {Master(kTargets, {UnsignedElement(kTagEditionUid, 11), UnsignedElement(kTagTrackUid, 1)}),
                       SimpleTag("TITLE", "mixed")})});
    InfoFields info;
    info.TimecodeScale = 1000000;
    info.ExtraChildren = {Element(kSegmentUuid, Uuid(1)), Element(kPrevUuid, Uuid(2)), Element(kNextUuid, Bytes(8, 3))};
    OpenedFile file(FileWith({tags}, InfoElement(info)));
    ASSERT_TRUE(file.Opened);
    const SegmentMetadata& metadata = file.Demux.GetMetadata();
    // Just the pair for UID 22 may appear. The tag that names edition 11 together with track 1
    // gives no title, and since both tags have a target, their ARTIST must not become the file's
    // author either.
    ASSERT_EQ(metadata.EditionTitles.size(), 1u);
    EXPECT_EQ(metadata.EditionTitles[0].first, 22u);
    EXPECT_TRUE(metadata.EditionTitles[0].second == u"Director's cut");
    EXPECT_FALSE(metadata.HasAuthor);
    EXPECT_EQ(metadata.SegmentUuid, std::string(16, '\x01'));
    EXPECT_EQ(metadata.PrevUuid, std::string(16, '\x02'));
    EXPECT_TRUE(metadata.NextUuid.empty()) << "an 8-byte NextUUID is no UUID";
}

// Atoms nested `depth` deep, one in each.
Bytes NestedAtoms(int depth) {
    // Built from the inside out: depth 3 starts with the atom at 3 seconds, wraps it in the one at
    // 2 and that in the one at 1. The atom at level n thus starts at n seconds, so a start time
    // tells how deep the reader went.
    Bytes atom = Atom(static_cast<uint64_t>(depth) * kSecond, {});
    for (int level = depth - 1; level >= 1; --level) atom = Atom(static_cast<uint64_t>(level) * kSecond, {atom});
    return atom;
}

// Four kinds of bad Chapters. In each the file must still open, and what was read before the limit
// or the damage is kept.
TEST(SegmentMetadataTest, DeepOrCrowdedOrDamagedChaptersAreCutOff) {
    {
        SCOPED_TRACE("nested 3000 deep");
        OpenedFile file(FileWith({Master(MatroskaId::kChapters, {Master(kEditionEntry, {NestedAtoms(3000)})})}));
        ASSERT_TRUE(file.Opened);
        const auto& chapters = file.Demux.GetMetadata().Chapters;
        // Every level down to the limit gives one chapter, so the count equals the depth limit.
        // The last one's start, the limit in seconds, shows that the levels kept are the outer
        // ones.
        ASSERT_EQ(chapters.size(), static_cast<size_t>(MetadataReader::kMaxChapterDepth));
        EXPECT_EQ(chapters.back().StartNs, MetadataReader::kMaxChapterDepth * kSecond);
    }
    {
        SCOPED_TRACE("5000 side by side");
        std::vector<Bytes> atoms;
        // The starts are 0, 1, 2 and so on in nanoseconds, so a start equals the atom's position
        // in the edition. The last one kept must be the limit minus one, which shows that the
        // first atoms stay and the later ones are dropped.
        for (uint64_t index = 0; index < 5000; ++index) atoms.push_back(Atom(index, {}));
        OpenedFile file(FileWith({Master(MatroskaId::kChapters, {Master(kEditionEntry, atoms)})}));
        ASSERT_TRUE(file.Opened);
        const auto& chapters = file.Demux.GetMetadata().Chapters;
        ASSERT_EQ(chapters.size(), MetadataReader::kMaxChapterAtoms);
        EXPECT_EQ(chapters.back().StartNs, MetadataReader::kMaxChapterAtoms - 1);
    }
    {
        SCOPED_TRACE("an atom larger than its edition");
        // The middle atom declares 1000 bytes, more than the edition has left. The edition's
        // payload is joined by hand so that its own size is right and only the atom's is wrong.
        Bytes edition = Concat({Atom(kSecond, {Display("kept")}),
                                ElementWithDeclaredSize(kChapterAtom, 1000, UnsignedElement(kChapterTimeStart, 2 * kSecond)),
                                Atom(3 * kSecond, {Display("after the damage")})});
        OpenedFile file(FileWith({Master(MatroskaId::kChapters, {Element(kEditionEntry, edition)})}));
        ASSERT_TRUE(file.Opened);
        // Reading of the edition ends at the damaged atom. The one after it is intact, but its
        // position can't be relied on once a size is wrong, so only the first chapter is left.
        ExpectChapters(file.Demux.GetMetadata(), {{kSecond, -1, u"kept"}});
    }
    {
        SCOPED_TRACE("a start of nine bytes, a display of unknown size");
        // An EBML unsigned integer has at most eight bytes, so the nine-byte start is invalid.
        // With the display's size unknown as well, the atom yields no chapter.
        Bytes atom = Element(kChapterAtom, Concat({Element(kChapterTimeStart, Bytes(9, 0x01)), ElementWithUnknownSize(kChapterDisplay, {})}));
        OpenedFile file(FileWith({Master(MatroskaId::kChapters, {Master(kEditionEntry, {atom})})}));
        ASSERT_TRUE(file.Opened);
        EXPECT_TRUE(file.Demux.GetMetadata().Chapters.empty());
    }
}

TEST(SegmentMetadataTest, Utf8ToUtf16KeepsWhatUtf16Holds) {
    // One character of each UTF-8 length, from one byte to four, ten bytes in all. They become
    // five UTF-16 code units, because the last character lies outside the basic plane and takes
    // the surrogate pair D83C DFB5.
    const std::string text = "a\xC3\xA4\xE2\x99\xAA\xF0\x9F\x8E\xB5";  // a, ä, ♪, 🎵
    const std::u16string wide = MetadataReader::Utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(wide == u"a\u00E4\u266A\U0001F3B5");
}

}  // namespace
}  // namespace QuorTest
