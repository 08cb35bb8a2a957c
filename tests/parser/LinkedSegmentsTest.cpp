// Linked segments as the parser plays them through a segment source that
// holds files built in memory: an ordered chapter in another segment
// (medium linking), the chains of PrevUUID and NextUUID (hard linking) with
// times that go on or start again, and the links that leave pieces out: a
// missing segment, a loop, no matching track, a NextUUID that another
// segment's PrevUUID contradicts.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ParserTestFile.h"

namespace QuorTest {
namespace {

// These numbers go into the track entries, the blocks and the cues alike, so the three have to
// agree for a block to reach its track.
constexpr uint64_t kVideo = 1, kAudio = 2;
constexpr uint64_t kMillisecond = 1000000;  // ns
// REFERENCE_TIME counts 100 ns units, so 10000 of them make a millisecond.
constexpr REFERENCE_TIME kUnitsPerMillisecond = 10000;

// The same 16 bytes in two types: the string is the key segments are looked up by, the bytes are
// what the file's UUID elements hold. Both have to repeat the same fill, or a link read from a
// file would not find its entry in the source.
std::string Uuid(char fill) { return std::string(16, fill); }
Bytes UuidBytes(char fill) { return Bytes(16, static_cast<uint8_t>(fill)); }

// A file of `seconds` one-second Clusters from `firstMs`, with cues: a video
// keyframe and three deltas a second, AC-3 audio at 100 and 600 ms. Every
// payload's first byte is `tag`, its second the frame's index in the file.
struct SegmentSpec {
    // The cases of the last test fill this struct by position, so a field that is moved or
    // inserted shifts the values given there.
    char Tag = 'a';
    uint64_t FirstMs = 0;
    uint64_t Seconds = 3;
    char Segment = 0;  // its SegmentUUID's fill; 0: none
    char Previous = 0;
    char Next = 0;
    // Decides whether a linked segment can stand in for the open file's video: a linked file with
    // V_MPEG2 against V_MPEG4/ISO/ASP here counts as having no matching track.
    std::string VideoCodec = "V_MPEG4/ISO/ASP";
    std::vector<Bytes> BeforeClusters;
};

FileSpec SegmentFile(const SegmentSpec& segment) {
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo, segment.VideoCodec), AudioTrack(kAudio)};
    std::vector<CueSpec> cues;
    // Runs on across Clusters and across both tracks, six payloads a second. In second n the video
    // frames are 6n, 6n+2, 6n+3 and 6n+5, so second 1 holds 6, 8, 9 and 11, and the audio takes 7
    // and 10. Being a byte, it would wrap in the 43rd second.
    uint8_t index = 0;
    // Relies on braced lists being evaluated left to right: the calls in the Cluster below number
    // the frames in the order they are written.
    auto payload = [&](void) { return Bytes{static_cast<uint8_t>(segment.Tag), index++, 0, 0}; };
    for (uint64_t second = 0; second < segment.Seconds; ++second) {
        const uint64_t timecode = segment.FirstMs + second * 1000;
        // Block times are relative to the Cluster's timecode, so the same six offsets serve any
        // FirstMs.
        spec.Clusters.push_back(SimpleCluster(timecode, {{kVideo, 0, true, payload()},
                                                          {kAudio, 100, true, payload()},
                                                          {kVideo, 250, false, payload()},
                                                          {kVideo, 500, false, payload()},
                                                          {kAudio, 600, true, payload()},
                                                          {kVideo, 750, false, payload()}}));
        // The last value is the Cluster's place in spec.Clusters, which equals the loop's count
        // because one Cluster is added per pass.
        cues.push_back({timecode, kVideo, static_cast<size_t>(second)});
    }
    spec.Cues = cues;
    // A length, not an end time: two seconds starting at 2000 ms still give 2000.
    spec.DurationTicks = static_cast<double>(segment.Seconds * 1000);
    if (segment.Segment != 0) spec.InfoChildren.push_back(Element(MatroskaId::kSegmentUuid, UuidBytes(segment.Segment)));
    if (segment.Previous != 0) spec.InfoChildren.push_back(Element(MatroskaId::kPrevUuid, UuidBytes(segment.Previous)));
    if (segment.Next != 0) spec.InfoChildren.push_back(Element(MatroskaId::kNextUuid, UuidBytes(segment.Next)));
    spec.BeforeClusters = segment.BeforeClusters;
    return spec;
}

// An ordered edition: chapters of (segment fill or 0 for the file itself, start, end) in ms.
struct LinkedChapter {
    char Segment;
    uint64_t StartMs;
    uint64_t EndMs;
};

Bytes OrderedChapters(const std::vector<LinkedChapter>& chapters) {
    // The ordered flag makes the edition a playlist: the chapters play in the order listed, and
    // the presentation lasts as long as their ranges together.
    std::vector<Bytes> atoms = {UnsignedElement(MatroskaId::kEditionFlagOrdered, 1)};
    for (const LinkedChapter& chapter : chapters) {
        std::vector<Bytes> children = {UnsignedElement(MatroskaId::kChapterTimeStart, chapter.StartMs * kMillisecond),
                                       UnsignedElement(MatroskaId::kChapterTimeEnd, chapter.EndMs * kMillisecond)};
        // Without this element the chapter's range lies in the file that holds the chapters.
        if (chapter.Segment != 0) children.push_back(Element(MatroskaId::kChapterSegmentUuid, UuidBytes(chapter.Segment)));
        atoms.push_back(Master(MatroskaId::kChapterAtom, children));
    }
    return Master(MatroskaId::kChapters, {Master(MatroskaId::kEditionEntry, atoms)});
}

// The folder: files by SegmentUUID, opened as the filter opens them.
class FakeSegmentSource : public CSegmentSource {
public:
    void Add(char uuid, const SegmentSpec& segment) { Files[Uuid(uuid)] = BuildFile(SegmentFile(segment)); }
    // An unknown UUID returns false and leaves the facts untouched, which the parser reports as
    // MKV_LINK_MISSING. The path is the same for all files, since content is looked up by UUID.
    bool FindSegment(const std::string& uuid, Facts* facts) override {
        Asked.push_back(uuid);
        const auto found = Files.find(uuid);
        if (found == Files.end()) return false;
        facts->Path = u"linked.mkv";
        return true;
    }
    QuorMP::InputStream* OpenSegment(const std::string& uuid) override {
        const auto found = Files.find(uuid);
        if (found == Files.end()) return nullptr;
        // The source keeps ownership and hands out a raw pointer. It stays valid while the vector
        // grows, because the streams themselves do not move, and ends with the source.
        Streams.push_back(std::make_unique<MemoryInputStream>(found->second.Data));
        return Streams.back().get();
    }
    IAsyncReader* ReaderOf(const std::string&) override { return nullptr; }

    std::map<std::string, BuiltFile> Files;
    std::vector<std::unique_ptr<MemoryInputStream>> Streams;
    std::vector<std::string> Asked;
};

struct LinkedFile {
    explicit LinkedFile(const SegmentSpec& own) : Built(BuildFile(SegmentFile(own))) {}
    // The source has to be filled and set before Init, which resolves the links: the tests read
    // link states and the duration right after this, before any data is fed.
    bool Open() {
        Stream = std::make_unique<MemoryInputStream>(Built.Data);
        Parser = std::make_unique<CMKVParser>(&Notify, nullptr);
        Parser->SetSegmentSource(&Source);
        return Parser->Init(Stream.get()) == S_OK;
    }
    // Plays as the filter does, each piece from the file of its segment.
    bool Play() {
        int64_t start = 0, stop = 0;
        std::string segment;
        if (FAILED(Parser->GetStartRange(&start, &stop, &segment))) return false;
        for (;;) {
            // An empty segment means the open file itself. For another one, start and stop are
            // offsets into that segment's file, so the data has to be switched along with the
            // range.
            const Bytes& data = segment.empty() ? Built.Data : Source.Files.at(segment).Data;
            // A negative stop means up to the end of the file, and a stop past the end is cut to
            // the file's size.
            const size_t end = stop < 0 ? data.size() : std::min<size_t>(static_cast<size_t>(stop), data.size());
            if (!FeedParser(*Parser, data.data() + start, end - static_cast<size_t>(start), 4096)) return false;
            // S_OK has filled in the next range and segment, S_FALSE says that the last piece has
            // played, and anything else fails the run.
            const HRESULT next = Parser->BeginNextPiece(&start, &stop, &segment);
            if (next == S_FALSE) return true;
            if (next != S_OK) return false;
        }
    }
    // Each video frame as "tag index @ ms".
    std::vector<std::string> VideoFrames() const {
        std::vector<std::string> frames;
        // The expected lists hold no "preroll" suffix, so a frame delivered only as preroll fails
        // the comparison instead of passing as a normal one.
        for (const DeliveredFrame& frame : Notify.Stream(u"Video")->Frames) {
            frames.push_back(std::string(1, static_cast<char>(frame.Data[0])) + std::to_string(frame.Data[1]) + " @" +
                             std::to_string(frame.Start / kUnitsPerMillisecond) + (frame.Preroll ? " preroll" : ""));
        }
        return frames;
    }
    uint32_t StatusOf(char uuid) const {
        for (const CMKVParser::LinkFacts& link : Parser->GetLinks()) {
            // A UUID can be listed a second time as the link that closes a loop. That entry is
            // skipped so that the result tells how the segment itself was resolved; without
            // another entry it is MKV_LINK_NOT_SEARCHED.
            if (link.Uuid == Uuid(uuid) && link.Status != MKV_LINK_LOOP) return link.Status;
        }
        return MKV_LINK_NOT_SEARCHED;
    }

    BuiltFile Built;
    FakeSegmentSource Source;
    RecordingNotify Notify;
    std::unique_ptr<MemoryInputStream> Stream;
    // Declared last so that it is destroyed first, while the stream, the notify and the source it
    // was given pointers to still exist.
    std::unique_ptr<CMKVParser> Parser;
};

TEST(LinkedSegmentsTest, AnOrderedChapterPlaysARangeOfAnotherSegment) {
    SegmentSpec own;
    own.Tag = 'm';
    own.Segment = 'M';
    // The intro's 1 to 2 s, then the file's own 0 to 1 s.
    own.BeforeClusters = {OrderedChapters({{'I', 1000, 2000}, {0, 0, 1000}})};
    LinkedFile file(own);
    SegmentSpec intro;
    intro.Tag = 'i';
    intro.Segment = 'I';
    file.Source.Add('I', intro);
    ASSERT_TRUE(file.Open());
    // The duration is in nanoseconds. Both files last 3 s, but the two chapters take 1 s from
    // each, hence 2000 ms.
    EXPECT_EQ(file.Parser->GetDuration(), 2000 * static_cast<int64_t>(kMillisecond));
    ASSERT_TRUE(file.Play());
    // The intro's frames start at index 6 because its first second is skipped, and its 1000 ms
    // becomes 0. The file's own frame 0 then moves to 1000 ms, where the intro's range ends.
    const std::vector<std::string> expected = {"i6 @0", "i8 @250", "i9 @500", "i11 @750",
                                               "m0 @1000", "m2 @1250", "m3 @1500", "m5 @1750"};
    EXPECT_EQ(file.VideoFrames(), expected);
    EXPECT_EQ(file.StatusOf('I'), static_cast<uint32_t>(MKV_LINK_FOUND));
}

TEST(LinkedSegmentsTest, HardLinkedSegmentsPlayAsOnePresentation) {
    const struct {
        const char* Name;
        uint64_t SecondFirstMs;  // where the open file's times begin
        uint64_t ThirdFirstMs;
        std::vector<std::string> Frames;
    } cases[] = {
        {"times that go on play at them", 2000, 4000,
         {"p0 @0", "p2 @250", "p3 @500", "p5 @750", "p6 @1000", "p8 @1250", "p9 @1500", "p11 @1750",
          "o0 @2000", "o2 @2250", "o3 @2500", "o5 @2750", "o6 @3000", "o8 @3250", "o9 @3500", "o11 @3750",
          "n0 @4000", "n2 @4250", "n3 @4500", "n5 @4750", "n6 @5000", "n8 @5250", "n9 @5500", "n11 @5750"}},
        {"times that start again follow what played", 0, 0,
         {"p0 @0", "p2 @250", "p3 @500", "p5 @750", "p6 @1000", "p8 @1250", "p9 @1500", "p11 @1750",
          "o0 @2000", "o2 @2250", "o3 @2500", "o5 @2750", "o6 @3000", "o8 @3250", "o9 @3500", "o11 @3750",
          "n0 @4000", "n2 @4250", "n3 @4500", "n5 @4750", "n6 @5000", "n8 @5250", "n9 @5500", "n11 @5750"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SegmentSpec own;
        own.Tag = 'o';
        own.Segment = 'O';
        own.Previous = 'P';
        own.Next = 'N';
        own.Seconds = 2;
        own.FirstMs = c.SecondFirstMs;
        // The middle segment is the one opened, yet playback begins with the previous one, so the
        // first range already comes from another file.
        LinkedFile file(own);
        SegmentSpec previous;
        previous.Tag = 'p';
        previous.Segment = 'P';
        // The links have to agree in both directions here. With a different NextUUID the previous
        // segment would be dropped, as a case of the next test shows.
        previous.Next = 'O';
        previous.Seconds = 2;
        SegmentSpec next;
        next.Tag = 'n';
        next.Segment = 'N';
        next.Previous = 'O';
        next.Seconds = 2;
        // With 2000 and 4000 the segments' own times already join up. With 0 and 0 they are moved
        // by 2000 and 4000 ms, so both cases expect the same frames.
        next.FirstMs = c.ThirdFirstMs;
        file.Source.Add('P', previous);
        file.Source.Add('N', next);
        ASSERT_TRUE(file.Open());
        EXPECT_EQ(file.Parser->GetDuration(), 6000 * static_cast<int64_t>(kMillisecond));
        ASSERT_TRUE(file.Play());
        EXPECT_EQ(file.VideoFrames(), c.Frames);
    }
}

TEST(LinkedSegmentsTest, LinksThatCannotPlayLeaveTheirPieceOut) {
    // Status and duration are checked apart because a segment can be found and still not play. The
    // contradicted 'P' is MKV_LINK_FOUND, but the duration stays at the file's own 2000 ms. In the
    // loop 'N' plays once after 'O', 4000 ms in all, and its link back to 'O' adds nothing.
    const struct {
        const char* Name;
        SegmentSpec Own;
        std::vector<std::pair<char, SegmentSpec>> Folder;
        char Checked;
        uint32_t Status;
        int64_t DurationMs;
    } cases[] = {
        {"a chapter's segment no file has", {'m', 0, 2, 'M', 0, 0, "V_MPEG4/ISO/ASP", {OrderedChapters({{'X', 0, 1000}, {0, 0, 1000}})}},
         {}, 'X', MKV_LINK_MISSING, 1000},
        {"a segment without a track like the file's video",
         {'m', 0, 2, 'M', 0, 0, "V_MPEG4/ISO/ASP", {OrderedChapters({{'I', 0, 1000}, {0, 0, 1000}})}},
         {{'I', {'i', 0, 2, 'I', 0, 0, "V_MPEG2", {}}}}, 'I', MKV_LINK_NO_MATCHING_TRACK, 1000},
        {"a next part that is missing", {'o', 0, 2, 'O', 0, 'N', "V_MPEG4/ISO/ASP", {}}, {}, 'N', MKV_LINK_MISSING, 2000},
        // The previous part names another as its next: NextUUID wins, it is not the file's previous.
        {"a PrevUUID that the previous part's NextUUID contradicts", {'o', 0, 2, 'O', 'P', 0, "V_MPEG4/ISO/ASP", {}},
         {{'P', {'p', 0, 2, 'P', 0, 'Z', "V_MPEG4/ISO/ASP", {}}}}, 'P', MKV_LINK_FOUND, 2000},
        {"a loop", {'o', 0, 2, 'O', 0, 'N', "V_MPEG4/ISO/ASP", {}}, {{'N', {'n', 0, 2, 'N', 0, 'O', "V_MPEG4/ISO/ASP", {}}}},
         'N', MKV_LINK_FOUND, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LinkedFile file(c.Own);
        for (const auto& entry : c.Folder) file.Source.Add(entry.first, entry.second);
        ASSERT_TRUE(file.Open());
        EXPECT_EQ(file.StatusOf(c.Checked), c.Status);
        EXPECT_EQ(file.Parser->GetDuration(), c.DurationMs * static_cast<int64_t>(kMillisecond));
        ASSERT_TRUE(file.Play());
        // Only what plays is delivered: four frames a second.
        EXPECT_EQ(file.VideoFrames().size(), static_cast<size_t>(c.DurationMs / 250));
    }
}

}  // namespace
}  // namespace QuorTest
