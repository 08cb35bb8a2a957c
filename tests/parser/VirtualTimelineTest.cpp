// An ordered edition played by the parser as the filter plays it: the range
// of the first piece, then each next piece's range from BeginNextPiece. The
// frames' times move onto the virtual timeline; a piece starts at the
// keyframe before its start (the frames before it preroll), audio and
// subtitles at its start; the duration, seeks, stops and marks are the
// edition's; a not-ordered edition plays the file as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CMKVExtendedSeeking.h"
#include "ParserTestFile.h"

namespace QuorTest {
namespace {

constexpr uint64_t kVideo = 1, kAudio = 2, kSubtitle = 3;
constexpr uint64_t kMillisecond = 1000000;  // ns
constexpr REFERENCE_TIME kUnitsPerMillisecond = 10000;
constexpr REFERENCE_TIME kNoTime = -1;

Bytes Payload(uint8_t tag) {
    Bytes payload(64, 0x00);
    payload[0] = tag;
    return payload;
}

struct ChapterSpec {
    uint64_t StartMs;
    uint64_t EndMs;
};

Bytes Edition(bool ordered, bool isDefault, const std::vector<ChapterSpec>& chapters) {
    std::vector<Bytes> children;
    if (ordered) children.push_back(UnsignedElement(MatroskaId::kEditionFlagOrdered, 1));
    if (isDefault) children.push_back(UnsignedElement(MatroskaId::kEditionFlagDefault, 1));
    uint8_t title = 'A';
    for (const ChapterSpec& chapter : chapters) {
        children.push_back(Master(MatroskaId::kChapterAtom,
                                  {UnsignedElement(MatroskaId::kChapterTimeStart, chapter.StartMs * kMillisecond),
                                   UnsignedElement(MatroskaId::kChapterTimeEnd, chapter.EndMs * kMillisecond),
                                   Master(MatroskaId::kChapterDisplay,
                                          {Utf8Element(MatroskaId::kChapString, std::string(1, static_cast<char>(title++)))})}));
    }
    return Master(MatroskaId::kEditionEntry, children);
}

// Ten Clusters of a second, each with a cue point: video every 250 ms (a
// keyframe at each second), AC-3 audio at 100, 350, 600 and 850 ms, a
// subtitle at 300 ms. The default edition is ordered: 2 to 3.5 s, then 6.5
// to 7 s (2 s in all); a second one, not ordered, marks 0 and 5 s.
FileSpec OrderedFile() {
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo), AudioTrack(kAudio), SubtitleTrack(kSubtitle)};
    std::vector<CueSpec> cues;
    for (uint64_t second = 0; second < 10; ++second) {
        const uint64_t timecode = second * 1000;
        const uint8_t tag = static_cast<uint8_t>(second * 16);
        spec.Clusters.push_back(SimpleCluster(timecode, {{kVideo, 0, true, Payload(tag)},
                                                          {kAudio, 100, true, Payload(tag + 1)},
                                                          {kVideo, 250, false, Payload(tag + 2)},
                                                          {kSubtitle, 300, true, Payload(tag + 3)},
                                                          {kAudio, 350, true, Payload(tag + 4)},
                                                          {kVideo, 500, false, Payload(tag + 5)},
                                                          {kAudio, 600, true, Payload(tag + 6)},
                                                          {kVideo, 750, false, Payload(tag + 7)},
                                                          {kAudio, 850, true, Payload(tag + 8)}}));
        cues.push_back({timecode, kVideo, second});
    }
    spec.Cues = cues;
    spec.DurationTicks = 10000.0;
    spec.BeforeClusters = {Master(MatroskaId::kChapters, {Edition(true, true, {{2000, 3500}, {6500, 7000}}),
                                                          Edition(false, false, {{0, 5000}, {5000, 10000}})})};
    return spec;
}

// Plays as the filter does: the first piece's range, then every next one's.
bool PlayTimeline(ParsedFile& file) {
    int64_t start = 0, stop = 0;
    if (FAILED(file.Parser->GetStartRange(&start, &stop))) return false;
    for (;;) {
        const size_t end = stop < 0 ? file.File.Data.size() : std::min<size_t>(static_cast<size_t>(stop), file.File.Data.size());
        if (!FeedParser(*file.Parser, file.File.Data.data() + start, end - static_cast<size_t>(start), 4096)) return false;
        const HRESULT next = file.Parser->BeginNextPiece(&start, &stop);
        if (next == S_FALSE) return true;
        if (next != S_OK) return false;
    }
}

// A seek as the seeking object carries it out, then the play from there.
bool SeekAndPlay(ParsedFile& file, REFERENCE_TIME start, REFERENCE_TIME stop) {
    int64_t startPosition = 0, stopPosition = 0;
    REFERENCE_TIME cueTime = 0;
    if (FAILED(file.Parser->GetSeekPositions(start, &startPosition, &cueTime, stop, &stopPosition))) return false;
    file.Parser->Reset();
    file.Parser->SetSegment(start, cueTime, stop);
    for (;;) {
        const size_t end = std::min<size_t>(static_cast<size_t>(stopPosition), file.File.Data.size());
        if (!FeedParser(*file.Parser, file.File.Data.data() + startPosition, end - static_cast<size_t>(startPosition), 4096))
            return false;
        const HRESULT next = file.Parser->BeginNextPiece(&startPosition, &stopPosition);
        if (next == S_FALSE) return true;
        if (next != S_OK) return false;
    }
}

struct Expected {
    int64_t StartMs;
    bool Preroll;
};

void ExpectFrames(const RecordingStream* stream, const std::vector<Expected>& expected, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->Frames.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(stream->Frames[index].Start, expected[index].StartMs * kUnitsPerMillisecond) << index;
        EXPECT_EQ(stream->Frames[index].Preroll, expected[index].Preroll) << index;
    }
}

TEST(VirtualTimelineTest, PiecesPlayOneAfterAnotherOnTheEditionsTimeline) {
    ParsedFile file(OrderedFile());
    ASSERT_EQ(file.InitResult, S_OK);
    ASSERT_TRUE(file.Parser->IsVirtual());
    EXPECT_EQ(file.Parser->GetDuration(), 2000 * static_cast<int64_t>(kMillisecond));
    ASSERT_TRUE(PlayTimeline(file));
    // 6 s is the keyframe before the second piece's 6.5 s: decoded, not shown.
    ExpectFrames(file.Video(),
                 {{0, false}, {250, false}, {500, false}, {750, false}, {1000, false}, {1250, false},
                  {1000, true}, {1250, true}, {1500, false}, {1750, false}},
                 "video");
    ExpectFrames(file.Audio(), {{100, false}, {350, false}, {600, false}, {850, false}, {1100, false}, {1350, false},
                                {1600, false}, {1850, false}},
                 "audio");
    ExpectFrames(file.Subtitle(), {{300, false}, {1300, false}}, "subtitles");
    // The jump is a discontinuity of every stream, without a flush.
    for (const RecordingStream* stream : {file.Video(), file.Audio(), file.Subtitle()}) {
        EXPECT_EQ(stream->CountOf("MarkDiscontinuity"), 1);
        EXPECT_EQ(stream->CountOf("Flush"), 0);
    }
    const std::vector<std::string>& calls = file.Video()->Calls;
    const auto mark = std::find(calls.begin(), calls.end(), "MarkDiscontinuity");
    EXPECT_EQ(std::count(calls.begin(), mark, "Deliver 1"), 6);  // between the pieces
}

TEST(VirtualTimelineTest, SeeksAndStopsAreOnTheVirtualTimeline) {
    const struct {
        const char* Name;
        REFERENCE_TIME StartMs;
        REFERENCE_TIME StopMs;  // -1: none
        std::vector<Expected> Video;
        std::vector<Expected> Audio;
    } cases[] = {
        {"into the second piece: from its keyframe, times from the target", 1750, -1,
         {{-750, true}, {-500, true}, {-250, true}, {0, false}},
         {{100, false}}},
        {"in the first piece to a stop in the second", 1000, 1700,
         {{0, false}, {250, false}, {0, true}, {250, true}, {500, false}},
         {{100, false}, {350, false}, {600, false}}},
        {"a stop inside the first piece ends there", 0, 1100,
         {{0, false}, {250, false}, {500, false}, {750, false}, {1000, false}},
         {{100, false}, {350, false}, {600, false}, {850, false}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ParsedFile file(OrderedFile());
        ASSERT_EQ(file.InitResult, S_OK);
        ASSERT_TRUE(SeekAndPlay(file, testCase.StartMs * kUnitsPerMillisecond,
                                testCase.StopMs < 0 ? kNoTime : testCase.StopMs * kUnitsPerMillisecond));
        ExpectFrames(file.Video(), testCase.Video, "video");
        ExpectFrames(file.Audio(), testCase.Audio, "audio");
    }
}

TEST(VirtualTimelineTest, ResetReadsTheSegmentFromItsStartAgain) {
    ParsedFile file(OrderedFile());
    ASSERT_EQ(file.InitResult, S_OK);
    ASSERT_TRUE(PlayTimeline(file));
    // A stop and a new run read the first piece again: timed as before.
    file.Video()->Frames.clear();
    file.Parser->Reset();
    int64_t start = 0, stop = 0;
    ASSERT_EQ(file.Parser->GetStartRange(&start, &stop), S_OK);
    file.Parser->Reset();
    ASSERT_TRUE(FeedParser(*file.Parser, file.File.Data.data() + start, static_cast<size_t>(stop - start), 4096));
    ExpectFrames(file.Video(), {{0, false}, {250, false}, {500, false}, {750, false}, {1000, false}, {1250, false}},
                 "video of the first piece again");
}

void ExpectMarkers(CMKVParser* parser, const std::vector<double>& seconds) {
    LONG count = 0;
    ASSERT_EQ(CMKVExtendedSeeking::GetMarkerCount(parser, &count), S_OK);
    ASSERT_EQ(static_cast<size_t>(count), seconds.size());
    for (LONG marker = 1; marker <= count; ++marker) {
        double at = -1;
        ASSERT_EQ(CMKVExtendedSeeking::GetMarkerTime(parser, marker, &at), S_OK);
        EXPECT_DOUBLE_EQ(at, seconds[static_cast<size_t>(marker) - 1]) << marker;
    }
}

TEST(VirtualTimelineTest, MarksAndEditionsFollowTheEditionPresented) {
    ParsedFile file(OrderedFile());
    ASSERT_EQ(file.InitResult, S_OK);
    CMKVParser* parser = file.Parser.get();
    // Where each chapter's content starts.
    ExpectMarkers(parser, {0.0, 1.5});
    // The other edition: the file's own timeline, its own marks.
    EXPECT_EQ(parser->SelectEdition(1), S_OK);
    EXPECT_EQ(parser->SelectEdition(1), S_FALSE);
    EXPECT_EQ(parser->SelectEdition(2), E_INVALIDARG);
    EXPECT_FALSE(parser->IsVirtual());
    EXPECT_EQ(parser->GetDuration(), 10000 * static_cast<int64_t>(kMillisecond));
    ExpectMarkers(parser, {0.0, 5.0});
    int64_t start = 0, stop = 0;
    ASSERT_EQ(parser->GetStartRange(&start, &stop), S_OK);
    EXPECT_EQ(stop, -1);  // to the end of the file
    EXPECT_EQ(parser->BeginNextPiece(&start, &stop), S_FALSE);
}

}  // namespace
}  // namespace QuorTest
