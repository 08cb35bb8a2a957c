// Matroska's own timeline as a player is shown it: the edition played, ordered
// chapters as a virtual timeline, hard-linked parts and medium links across
// the files of a folder, a linking loop and missing segments. Every sample of
// `packets --format tsv` is held against the frames of the pieces the chapter
// XML gives (TimelineReference), and `info`'s marks and duration against the
// pieces' layout; the layouts themselves are checked against the XML as
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "TimelineReference.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

using Json = nlohmann::json;

constexpr int kDefaultEdition = -1;
// info prints a mark's time as seconds in a double.
constexpr double kMarkTolerance = 1e-6;
// IAMStreamSelect's groups of the tracks: video, audio, subtitles.
const std::set<int> kTrackGroups = {0, 1, 2};

// A piece as written out by hand from the chapter XML of make-test-files.sh:
// the file, its source range in milliseconds (end -1: the whole segment) and
// where it starts on the virtual timeline.
struct HandPiece {
    const char* File;
    int64_t StartMs, EndMs, VirtualMs;
};
struct HandMark {
    int64_t VirtualMs;
    const char* Title;
};

struct TimelineCase {
    const char* Name;
    const char* Folder;  // under timeline/
    const char* File;
    int Edition;  // --edition; kDefaultEdition: none given
    std::vector<HandPiece> Pieces;
    std::vector<HandMark> Marks;
    int64_t DurationMs;
};

void PrintTo(const TimelineCase& timelineCase, std::ostream* stream) { *stream << timelineCase.Name; }

const TimelineCase kCases[] = {
    // The default edition: the first flagged default, here the ordered one.
    {"editions_default", "", "editions.mkv", kDefaultEdition,
     {{"editions.mkv", 0, 20000, 0}, {"editions.mkv", 40000, 50000, 20000}},
     {{0, "Beginning"}, {20000, "Ending"}}, 30000},
    {"editions_plain", "", "editions.mkv", 0, {{"editions.mkv", 0, -1, 0}}, {{0, "Opening"}, {30000, "Middle"}}, 60000},
    // A hidden edition still plays when asked for.
    {"editions_hidden", "", "editions.mkv", 2, {{"editions.mkv", 30000, 35000, 0}}, {{0, "Hidden scene"}}, 5000},
    {"editions_extended", "", "editions.mkv", 3, {{"editions.mkv", 0, -1, 0}}, {{0, "Everything"}}, 60000},
    // Without a ChapterTimeEnd: to the end of the file.
    {"editions_last_ten", "", "editions.mkv", 4, {{"editions.mkv", 50000, 60000, 0}}, {{0, "Last ten"}}, 10000},
    {"ordered_skip", "", "ordered_skip.mkv", kDefaultEdition,
     {{"ordered_skip.mkv", 0, 10000, 0}, {"ordered_skip.mkv", 15000, 60000, 10000}},
     {{0, "Part one"}, {10000, "Part two"}}, 55000},
    // Audio alone, in pieces shorter than its Clusters.
    {"ordered_audio", "", "ordered_audio.mkv", kDefaultEdition,
     {{"ordered_audio.mkv", 45000, 47000, 0}, {"ordered_audio.mkv", 1000, 2000, 2000}}, {{0, "Later"}, {2000, "Earlier"}},
     3000},
    // A later range first; a parent's nested chapters instead of its own
    // range; nothing of a disabled chapter and its nested one, of an end
    // before the start or of one at the start (which marks where the next
    // piece starts); a hidden chapter plays unmarked; a visible one under a
    // hidden parent is marked.
    {"ordered_rules", "", "ordered_rules.mkv", kDefaultEdition,
     {{"ordered_rules.mkv", 40000, 45000, 0},
      {"ordered_rules.mkv", 5000, 8000, 5000},
      {"ordered_rules.mkv", 20000, 22000, 8000},
      {"ordered_rules.mkv", 50000, 52000, 10000},
      {"ordered_rules.mkv", 54000, 56000, 12000},
      {"ordered_rules.mkv", 58000, 60000, 14000}},
     {{0, "Later first"}, {5000, "Parent"}, {5000, "Nested one"}, {8000, "Nested two"}, {10000, "Mark only"},
      {12000, "Visible under hidden"}, {14000, "To the end"}},
     16000},
};

// mkvmerge's --link parts keep the source's times; the parts split without
// it and linked by remuxing start again at 0. Either plays the same 60 s
// from whichever part is opened, with each part's chapters.
const std::vector<HandMark> kPartMarks = {{0, "At 00 s"},     {10000, "At 10 s"}, {24000, "At 24 s"},
                                          {30000, "At 30 s"}, {48000, "At 48 s"}, {50000, "At 50 s"}};
const std::vector<HandPiece> kContinuingParts = {
    {"part-001.mkv", 0, -1, 0}, {"part-002.mkv", 24000, -1, 24000}, {"part-003.mkv", 48000, -1, 48000}};
const std::vector<HandPiece> kRestartingParts = {
    {"part-001.mkv", 0, -1, 0}, {"part-002.mkv", 0, -1, 24000}, {"part-003.mkv", 0, -1, 48000}};
const std::vector<HandPiece> kLoopOnce = {{"a.mkv", 0, -1, 0}, {"b.mkv", 0, -1, 4008}, {"c.mkv", 0, -1, 8016}};
const TimelineCase kLinkedCases[] = {
    {"continuing_first", "hardlinked/continuing", "part-001.mkv", kDefaultEdition, kContinuingParts, kPartMarks, 60000},
    {"continuing_middle", "hardlinked/continuing", "part-002.mkv", kDefaultEdition, kContinuingParts, kPartMarks, 60000},
    {"continuing_last", "hardlinked/continuing", "part-003.mkv", kDefaultEdition, kContinuingParts, kPartMarks, 60000},
    {"restarting_first", "hardlinked/restarting", "part-001.mkv", kDefaultEdition, kRestartingParts, kPartMarks, 60000},
    {"restarting_middle", "hardlinked/restarting", "part-002.mkv", kDefaultEdition, kRestartingParts, kPartMarks, 60000},
    {"restarting_last", "hardlinked/restarting", "part-003.mkv", kDefaultEdition, kRestartingParts, kPartMarks, 60000},
    // Medium links: the intro to its end, the file's own range, an ordered
    // edition of the credits as its own timeline, and the file's own range
    // named by its own SegmentUUID.
    {"medium_main", "medium", "main.mkv", kDefaultEdition,
     {{"intro.mkv", 0, 6000, 0},
      {"main.mkv", 0, 12000, 6000},
      {"credits.mkv", 4000, 8000, 18000},
      {"credits.mkv", 0, 2000, 22000},
      {"main.mkv", 16000, 20000, 24000}},
     {{0, "Intro"}, {6000, "Episode"}, {18000, "Credits"}, {24000, "Preview"}}, 28000},
    // Opened alone; the credits' editions: neither default, so the first.
    {"medium_intro", "medium", "intro.mkv", kDefaultEdition, {{"intro.mkv", 0, -1, 0}}, {}, 6000},
    {"medium_credits", "medium", "credits.mkv", kDefaultEdition, {{"credits.mkv", 0, -1, 0}}, {{0, "Credits roll"}}, 8016},
    // c's NextUUID names b again: each segment plays once. (Opened at c the
    // order would depend on which way the chain is followed first.)
    {"loop_first", "loop", "a.mkv", kDefaultEdition, kLoopOnce, {}, 12024},
    {"loop_middle", "loop", "b.mkv", kDefaultEdition, kLoopOnce, {}, 12024},
    {"missing_next", "missing", "next_missing.mkv", kDefaultEdition, {{"next_missing.mkv", 0, -1, 0}}, {}, 4008},
    // The missing segment's chapter plays nothing; its mark stays where its content would start.
    {"missing_chapter", "missing", "chapter_missing.mkv", kDefaultEdition,
     {{"chapter_missing.mkv", 0, 5000, 0}, {"chapter_missing.mkv", 10000, 15000, 5000}},
     {{0, "Own start"}, {5000, "Lost"}, {5000, "Own later"}}, 10000},
};

std::vector<TimelineCase> AllCases() {
    std::vector<TimelineCase> cases(std::begin(kCases), std::end(kCases));
    cases.insert(cases.end(), std::begin(kLinkedCases), std::end(kLinkedCases));
    return cases;
}

std::string FolderPath(const TimelineCase& timelineCase) {
    return MediaPath(std::string("timeline/") + timelineCase.Folder);
}

std::string FilePath(const TimelineCase& timelineCase) {
    return FolderPath(timelineCase) + "/" + timelineCase.File;
}

std::vector<std::string> WithEdition(std::vector<std::string> arguments, int edition) {
    if (edition != kDefaultEdition) {
        arguments.push_back("--edition");
        arguments.push_back(std::to_string(edition));
    }
    return arguments;
}

class TimelineTest : public ::testing::TestWithParam<TimelineCase> {
protected:
    void SetUp() override {
        Folder = std::make_unique<TimelineFolder>(FolderPath(GetParam()));
        ASSERT_EQ(Folder->Error(), "");
        Presentation = Folder->Present(GetParam().File, GetParam().Edition);
        ASSERT_EQ(Presentation.Error, "");
    }

    std::unique_ptr<TimelineFolder> Folder;
    TimelinePresentation Presentation;
};

// The pieces, marks and duration the references give are those worked out
// by hand from the chapter XML and the links the script writes.
TEST_P(TimelineTest, PresentationIsTheChapterXmlsAsWorkedOutByHand) {
    const TimelineCase& c = GetParam();
    SCOPED_TRACE(Presentation.Describe());
    ASSERT_EQ(Presentation.Pieces.size(), c.Pieces.size());
    for (size_t index = 0; index < c.Pieces.size(); ++index) {
        const TimelinePiece& piece = Presentation.Pieces[index];
        const HandPiece& hand = c.Pieces[index];
        SCOPED_TRACE("piece " + std::to_string(index));
        EXPECT_EQ(piece.Segment->Name, hand.File);
        EXPECT_EQ(piece.StartNs, hand.StartMs * 1000000);
        EXPECT_EQ(piece.EndNs, hand.EndMs < 0 ? kWholeSegment : hand.EndMs * 1000000);
        EXPECT_EQ(piece.VirtualStartNs, hand.VirtualMs * 1000000);
    }
    ASSERT_EQ(Presentation.Marks.size(), c.Marks.size());
    for (size_t index = 0; index < c.Marks.size(); ++index) {
        EXPECT_EQ(Presentation.Marks[index].VirtualNs, c.Marks[index].VirtualMs * 1000000) << index;
        EXPECT_EQ(Presentation.Marks[index].Title, c.Marks[index].Title) << index;
    }
    EXPECT_EQ(Presentation.DurationNs, c.DurationMs * 1000000);
}

// Every sample of every pin is its piece's frame, moved onto the virtual
// timeline, with the jumps' discontinuities and segment announcements.
TEST_P(TimelineTest, PacketsAreThePiecesFrames) {
    const ToolRun run = RunQuorMkv(WithEdition({"packets", FilePath(GetParam()), "--format", "tsv"}, GetParam().Edition));
    ASSERT_FALSE(run.TimedOut);
    // A link never fails the file.
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    if (Presentation.LeftOut.empty()) {
        EXPECT_EQ(run.Stderr, "");
    }
    EXPECT_EQ(CompareWithPresentation(run.Stdout, Presentation), "") << Presentation.Describe();
}

// info's chapters are the marks, each where its content starts on the
// virtual timeline; its duration is the virtual one.
TEST_P(TimelineTest, InfoShowsTheMarksAndTheVirtualDuration) {
    const ToolRun run = RunQuorMkv(WithEdition({"info", FilePath(GetParam()), "--json"}, GetParam().Edition));
    ASSERT_FALSE(run.TimedOut);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const Json info = Json::parse(run.Stdout, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << run.Stdout.substr(0, 200);
    SCOPED_TRACE(Presentation.Describe());
    ASSERT_TRUE(info["duration_100ns"].is_number());
    EXPECT_EQ(info["duration_100ns"].get<int64_t>(), Presentation.DurationNs / 100);
    const Json& chapters = info["chapters"];
    ASSERT_EQ(chapters.size(), Presentation.Marks.size()) << chapters.dump();
    for (size_t index = 0; index < chapters.size(); ++index) {
        SCOPED_TRACE(chapters[index].dump());
        EXPECT_EQ(chapters[index]["title"], Presentation.Marks[index].Title);
        EXPECT_NEAR(chapters[index]["start_seconds"].get<double>(),
                    static_cast<double>(Presentation.Marks[index].VirtualNs) / 1e9, kMarkTolerance);
    }
}

std::string CaseName(const ::testing::TestParamInfo<TimelineCase>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Timeline, TimelineTest, ::testing::ValuesIn(AllCases()), CaseName);

// The editions' menu (IAMStreamSelect, as info lists it): every edition not
// flagged hidden, in a group of its own, named by its EditionDisplay, else
// its TITLE tag, else "Edition N", with "ordered" in the name where it is;
// the edition played is the one enabled.
TEST(TimelineEditionsTest, TheMenuListsTheEditionsByName) {
    const TimelineFolder folder(MediaPath("timeline"));
    ASSERT_EQ(folder.Error(), "");
    const TimelineSegment* file = folder.FindFile("editions.mkv");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Editions.size(), 5u);
    for (int played : {kDefaultEdition, 0, 3}) {
        SCOPED_TRACE("edition " + std::to_string(played));
        const ToolRun run = RunQuorMkv(WithEdition({"info", file->Path, "--json"}, played));
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const Json info = Json::parse(run.Stdout, nullptr, false);
        ASSERT_FALSE(info.is_discarded());
        std::vector<const Json*> menu;
        for (const Json& stream : info["streams"]) {
            if (kTrackGroups.count(stream["group"].get<int>()) == 0) menu.push_back(&stream);
        }
        const int enabled = played == kDefaultEdition ? file->DefaultEdition() : played;
        size_t entry = 0;
        for (size_t index = 0; index < file->Editions.size(); ++index) {
            const TimelineEdition& edition = file->Editions[index];
            if (edition.Hidden && static_cast<int>(index) != file->DefaultEdition()) continue;
            SCOPED_TRACE(edition.MenuName(index));
            ASSERT_LT(entry, menu.size()) << info["streams"].dump();
            const Json& stream = *menu[entry++];
            EXPECT_EQ(stream["group"], (*menu.front())["group"]);
            const std::string name = stream["name"];
            EXPECT_NE(name.find(edition.MenuName(index)), std::string::npos) << name;
            EXPECT_EQ(name.find("ordered") != std::string::npos, edition.Ordered) << name;
            EXPECT_EQ(stream["enabled"].get<bool>(), static_cast<int>(index) == enabled) << name;
        }
        EXPECT_EQ(entry, menu.size()) << info["streams"].dump();
    }
}

}  // namespace
}  // namespace QuorTest
