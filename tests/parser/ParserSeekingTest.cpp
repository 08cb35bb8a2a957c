// Seeking: the file positions reading resumes and ends at, and the timing and
// gating of the frames read from there.

#include <gtest/gtest.h>

#include <vector>

#include "ParserTestFile.h"
#include "ParserTestTracks.h"

namespace QuorTest {
namespace {

constexpr uint64_t kVideo = 1, kAudio = 2, kSubtitle = 3;
constexpr int64_t kUntouched = -777;

// Frames larger than the Segment's header, so that the Segment-relative cue
// positions, read as file positions, fall inside the Cluster before.
Bytes Payload(uint8_t tag) {
    Bytes payload(400, 0x00);
    payload[0] = tag;
    return payload;
}

// Clusters of one keyframe and one delta 2 s later at first + 0, 5 and 10 s,
// each with a cue point of the video track; optionally a subtitle cue point
// last, in the Cluster at 10 s.
FileSpec IndexedFile(uint64_t firstTimecode, bool subtitleCueLast = false, const std::string& audioCodec = "A_AC3") {
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo), AudioTrack(kAudio, audioCodec), SubtitleTrack(kSubtitle)};
    std::vector<CueSpec> cues;
    for (uint64_t index = 0; index < 3; ++index) {
        const uint64_t timecode = firstTimecode + index * 5000;
        spec.Clusters.push_back(SimpleCluster(timecode, {{kVideo, 0, true, Payload(uint8_t(10 * index + 1))},
                                                          {kAudio, 500, true, Payload(uint8_t(10 * index + 2))},
                                                          {kSubtitle, 600, true, Payload(uint8_t(10 * index + 3))},
                                                          {kVideo, 2000, false, Payload(uint8_t(10 * index + 4))}}));
        cues.push_back({timecode, kVideo, index});
    }
    if (subtitleCueLast) cues.push_back({firstTimecode + 12000, kSubtitle, 2});
    spec.Cues = cues;
    spec.DurationTicks = 15000.0;
    return spec;
}

struct SeekResult {
    HRESULT Result;
    int64_t StartPosition = kUntouched;
    REFERENCE_TIME StartCueTime = kUntouched;
    int64_t StopPosition = kUntouched;
};

SeekResult Seek(CMKVParser& parser, REFERENCE_TIME start, REFERENCE_TIME stop) {
    SeekResult result;
    result.Result = parser.GetSeekPositions(start, &result.StartPosition, &result.StartCueTime, stop, &result.StopPosition);
    return result;
}

TEST(ParserSeekingTest, WithCuesReadingResumesAtTheCuePointBeforeTheTarget) {
    const struct {
        const char* Name;
        uint64_t FirstTimecode;
        REFERENCE_TIME Target;
        size_t Cluster;
        REFERENCE_TIME CueTime;
    } cases[] = {
        {"7 s: the 5-s cue point", 0, 70000000, 1, 50000000},
        {"exactly 5 s: a cue point at the target counts as after", 0, 50000000, 0, 0},
        {"beyond the last", 0, 200000000, 2, 100000000},
        // Cue times count from the Segment, frame times from the first Cluster.
        {"7 s into a file whose first Cluster is at 1.5 s", 1500, 70000000, 1, 50000000},
        {"exactly 5 s into it", 1500, 50000000, 0, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ParsedFile file(IndexedFile(testCase.FirstTimecode));
        const SeekResult seek = Seek(*file.Parser, testCase.Target, -1);
        ASSERT_EQ(seek.Result, S_OK);
        EXPECT_EQ(seek.StartPosition,
                  static_cast<int64_t>(file.File.ClusterOffsets[testCase.Cluster] - file.File.SegmentDataStart));
        EXPECT_EQ(seek.StartCueTime, testCase.CueTime);
        EXPECT_EQ(seek.StopPosition, kUntouched);
    }
}

TEST(ParserSeekingTest, AfterASeekWithCuesTimesCountFromTheTargetAndVideoStartsAtTheCuePoint) {
    // Audio before the target goes out, with its negative time, only where
    // it primes the decoder (AAC); of AC-3 the first frame after it is the first.
    const struct {
        const char* CodecId;
        REFERENCE_TIME FirstAudio;
    } codecs[] = {{"A_AC3", 35000000}, {"A_AAC", -15000000}};
    for (const auto& codec : codecs)
    for (uint64_t firstTimecode : {uint64_t{0}, uint64_t{1500}}) {
        SCOPED_TRACE(std::string(codec.CodecId) + ", first Cluster at " + std::to_string(firstTimecode));
        ParsedFile file(IndexedFile(firstTimecode, false, codec.CodecId));
        const SeekResult seek = Seek(*file.Parser, 70000000, -1);
        ASSERT_EQ(seek.Result, S_OK);
        file.Parser->Reset();
        file.Parser->SetSegment(70000000, seek.StartCueTime, -1);
        EXPECT_EQ(file.Parser->GetTimeBase(), 70000000);
        EXPECT_EQ(file.Parser->GetStartGate(), 50000000);
        ASSERT_TRUE(file.PlayFrom(seek.StartPosition));
        const auto video = file.Video()->Frames;
        ASSERT_GE(video.size(), 2u);
        EXPECT_EQ(video[0].Data[0], 11);  // the keyframe at 5 s
        EXPECT_TRUE(video[0].IsKeyframe);
        EXPECT_EQ(video[0].Start, -20000000);
        EXPECT_EQ(video[1].Start, 0);  // the frame at 7 s
        // Subtitles before the target are dropped.
        ASSERT_FALSE(file.Audio()->Frames.empty());
        EXPECT_EQ(file.Audio()->Frames[0].Start, codec.FirstAudio);
        for (const DeliveredFrame& frame : file.Subtitle()->Frames) EXPECT_GE(frame.Start, 0);
        EXPECT_EQ(file.Subtitle()->Frames.size(), 1u);  // only the one at 10.6 s
    }
}

TEST(ParserSeekingTest, AStopThroughCuesEndsWhereTheNextCuePointsClusterBegins) {
    const struct {
        const char* Name;
        uint64_t FirstTimecode;
        bool SubtitleCueLast;
        REFERENCE_TIME Stop;
        int Cluster;  // -1: the end of the file
    } cases[] = {
        {"stop at 6 s: the Cluster at 10 s", 0, false, 60000000, 2},
        {"stop at 6 s with a first Cluster at 1.5 s", 1500, false, 60000000, 2},
        {"stop at 11 s: no video cue point follows", 0, false, 110000000, -1},
        {"stop at 11 s: the last cue point is a subtitle one in an earlier Cluster", 0, true, 110000000, -1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ParsedFile file(IndexedFile(testCase.FirstTimecode, testCase.SubtitleCueLast));
        const SeekResult seek = Seek(*file.Parser, -1, testCase.Stop);
        ASSERT_EQ(seek.Result, S_OK);
        EXPECT_EQ(seek.StartPosition, kUntouched);
        EXPECT_EQ(seek.StartCueTime, kUntouched);
        const int64_t expected = testCase.Cluster < 0 ? static_cast<int64_t>(file.File.Data.size())
                                                      : static_cast<int64_t>(file.File.ClusterOffsets[testCase.Cluster]);
        EXPECT_EQ(seek.StopPosition, expected);
        // Only a stop: the start timing stays.
        file.Parser->SetSegment(-1, -1, testCase.Stop);
        EXPECT_EQ(file.Parser->GetStopTime(), testCase.Stop);
        EXPECT_EQ(file.Parser->GetTimeBase(), 0);
        EXPECT_EQ(file.Parser->GetStartGate(), 0);
    }
}

// Clusters at 0, 25, 50 and 75 s of one video keyframe each, without cues.
// With `walkable` false the first has no ClusterTimecode: the index of
// Clusters ends before it, and seeks fall back to the linear estimate.
FileSpec UnindexedFile(std::optional<double> durationTicks, bool walkable = true) {
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo), AudioTrack(kAudio)};
    for (uint64_t index = 0; index < 4; ++index) {
        spec.Clusters.push_back(SimpleCluster(index * 25000, {{kVideo, 0, true, Bytes(2000, uint8_t(index))}}));
    }
    if (!walkable) {
        ClusterBuilder untimed;
        untimed.AddSimpleBlock(kVideo, 0, kKeyframeFlag, Bytes(2000, 0));
        spec.Clusters[0] = untimed.Finish();
    }
    spec.DurationTicks = durationTicks;
    return spec;
}

TEST(ParserSeekingTest, WithoutCuesOrAWalkableIndexPositionsAreALinearEstimate) {
    ParsedFile file(UnindexedFile(100000.0, false));  // 100 s
    const int64_t first = file.Parser->GetFirstClusterPos();
    const int64_t length = static_cast<int64_t>(file.File.Data.size());
    const SeekResult seek = Seek(*file.Parser, 250000000, 750000000);
    ASSERT_EQ(seek.Result, S_OK);
    EXPECT_EQ(seek.StartPosition, first + static_cast<int64_t>(0.25 * static_cast<double>(length - first)));
    EXPECT_EQ(seek.StartCueTime, 0);
    EXPECT_EQ(seek.StopPosition, first + static_cast<int64_t>(0.75 * static_cast<double>(length - first)));
    // The first frame after the seek becomes the base.
    file.Parser->SetSegment(250000000, 0, 750000000);
    EXPECT_EQ(file.Parser->GetTimeBase(), -1);
    EXPECT_EQ(file.Parser->GetStartGate(), 0);
    EXPECT_EQ(file.Parser->GetStopTime(), 1000000000);
    file.Parser->Reset();
    ASSERT_TRUE(file.PlayFrom(static_cast<int64_t>(file.File.ClusterOffsets[2])));
    ASSERT_EQ(file.Video()->Frames.size(), 2u);
    EXPECT_EQ(file.Video()->Frames[0].Start, 0);
    EXPECT_EQ(file.Video()->Frames[1].Start, 250000000);
}

// Without cues a seek resumes at the last Cluster whose first keyframe lies
// before the target, read from the index of Clusters, and is timed as one
// through cues; a stop ends at the first Cluster with a keyframe after it.
TEST(ParserSeekingTest, WithoutCuesTheIndexOfClustersPlacesTheSeek) {
    for (const std::optional<double> duration : {std::optional<double>(100000.0), std::optional<double>()}) {
        SCOPED_TRACE(duration ? "with a duration" : "without a duration");
        FileSpec spec = UnindexedFile(duration);
        // A Cluster at 60 s whose video frame is no keyframe is passed over
        // by starts and stops alike.
        spec.Clusters.insert(spec.Clusters.begin() + 3, SimpleCluster(60000, {{kVideo, 0, false, Bytes(2000, 9)}}));
        ParsedFile file(spec);
        ASSERT_EQ(file.InitResult, S_OK);
        ASSERT_NE(file.Parser->GetClusterIndex(), nullptr);
        const struct {
            REFERENCE_TIME Start, Stop;
            size_t StartCluster;
            REFERENCE_TIME CueTime;
            std::optional<size_t> StopCluster;  // none: the end of the file
        } cases[] = {
            {650000000, 700000000, 2, 500000000, 4},  // 65 s to 70 s: from 50 s, stop at 75 s
            {500000000, 510000000, 1, 250000000, 4},  // a keyframe at the target counts as after it
            {0, 800000000, 0, 0, std::nullopt},       // before every keyframe: the first Cluster
        };
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.Start);
            const SeekResult seek = Seek(*file.Parser, testCase.Start, testCase.Stop);
            ASSERT_EQ(seek.Result, S_OK);
            EXPECT_EQ(seek.StartPosition, static_cast<int64_t>(file.File.ClusterOffsets[testCase.StartCluster]));
            EXPECT_EQ(seek.StartCueTime, testCase.CueTime);
            EXPECT_EQ(seek.StopPosition, testCase.StopCluster ? static_cast<int64_t>(file.File.ClusterOffsets[*testCase.StopCluster])
                                                              : static_cast<int64_t>(file.File.Data.size()));
        }
        file.Parser->SetSegment(650000000, 500000000, 700000000);
        EXPECT_EQ(file.Parser->GetTimeBase(), 650000000);
        EXPECT_EQ(file.Parser->GetStartGate(), 500000000);
        EXPECT_EQ(file.Parser->GetStopTime(), 700000000);
        file.Parser->Reset();
        ASSERT_TRUE(file.PlayFrom(static_cast<int64_t>(file.File.ClusterOffsets[2])));
        // From the keyframe at 50 s; the one at 75 s lies after the stop.
        ASSERT_EQ(file.Video()->Frames.size(), 2u);
        EXPECT_EQ(file.Video()->Frames[0].Start, -150000000);
        EXPECT_EQ(file.Video()->Frames[1].Start, -50000000);
    }
}

TEST(ParserSeekingTest, WithoutCuesOrDurationTheIndexGivesTheDuration) {
    ParsedFile file(UnindexedFile(std::nullopt));
    // The last block's start and the frame length of a video track without
    // DefaultDuration (33,366,666 ns), in whole ticks of 1 ms.
    EXPECT_EQ(file.Parser->GetDuration(), (75000 + 33) * int64_t{1000000});
    EXPECT_EQ(file.Parser->GetStopTime(), INT64_MAX);
    EXPECT_EQ(Seek(*file.Parser, 10000000, -1).Result, S_OK);
    // Without a walkable index nothing can be sought.
    ParsedFile unwalkable(UnindexedFile(std::nullopt, false));
    EXPECT_EQ(unwalkable.Parser->GetDuration(), 0);
    EXPECT_EQ(Seek(*unwalkable.Parser, 10000000, -1).Result, E_FAIL);
    EXPECT_EQ(Seek(*unwalkable.Parser, -1, 10000000).Result, E_FAIL);
    // Unbounded, the file still plays to its end.
    ASSERT_TRUE(unwalkable.PlayFromFirstCluster());
    EXPECT_EQ(unwalkable.Video()->Frames.size(), 3u);
}

TEST(ParserSeekingTest, ArgumentsAndTimesNotGiven) {
    ParsedFile indexed(IndexedFile(0));
    int64_t position = kUntouched;
    REFERENCE_TIME cueTime = kUntouched;
    const struct {
        const char* Name;
        REFERENCE_TIME Start;
        int64_t* StartPosition;
        REFERENCE_TIME* StartCueTime;
        REFERENCE_TIME Stop;
        int64_t* StopPosition;
        HRESULT Result;
    } cases[] = {
        {"a start without its position", 10, nullptr, &cueTime, -1, &position, E_INVALIDARG},
        {"a start without its cue time", 10, &position, nullptr, -1, &position, E_INVALIDARG},
        {"a stop without its position", -1, &position, &cueTime, 10, nullptr, E_INVALIDARG},
        {"neither given: nothing needed", -1, nullptr, nullptr, -1, nullptr, S_OK},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(indexed.Parser->GetSeekPositions(testCase.Start, testCase.StartPosition, testCase.StartCueTime,
                                                   testCase.Stop, testCase.StopPosition),
                  testCase.Result);
        EXPECT_EQ(position, kUntouched);
        EXPECT_EQ(cueTime, kUntouched);
    }
    CMKVParser unopened(nullptr, nullptr);
    EXPECT_EQ(Seek(unopened, 10, 20).Result, E_FAIL);

    // SetSegment with nothing given: no change with cues, a fresh base without.
    indexed.Parser->SetSegment(70000000, 50000000, -1);
    indexed.Parser->SetSegment(-1, -1, -1);
    EXPECT_EQ(indexed.Parser->GetTimeBase(), 70000000);
    EXPECT_EQ(indexed.Parser->GetStartGate(), 50000000);
    ParsedFile unindexed(UnindexedFile(100000.0));
    unindexed.Parser->SetSegment(-1, -1, -1);
    EXPECT_EQ(unindexed.Parser->GetTimeBase(), -1);
    EXPECT_EQ(unindexed.Parser->GetStartGate(), 0);
}

// A restart within the segment (a track switch while playing): reading
// resumes at the cue point before the position, the times keep the last
// seek's base, video starts at that cue point's keyframe, and audio and
// subtitles that start before the position are not delivered again, AAC's
// no more than AC-3's.
TEST(ParserSeekingTest, ARestartKeepsTheTimesBaseAndLeavesOutWhatStartsBeforeThePosition) {
    for (const char* codecId : {"A_AC3", "A_AAC"}) {
        SCOPED_TRACE(codecId);
        ParsedFile file(IndexedFile(0, false, codecId));
        const SeekResult seek = Seek(*file.Parser, 70000000, -1);
        ASSERT_EQ(seek.Result, S_OK);
        file.Parser->SetSegment(70000000, seek.StartCueTime, -1);
        const SeekResult restart = Seek(*file.Parser, 105500000, -1);  // between the audio (10.5 s) and the subtitle (10.6 s)
        ASSERT_EQ(restart.Result, S_OK);
        EXPECT_EQ(restart.StartCueTime, 100000000);
        file.Parser->Reset();
        file.Parser->RestartSegment(105500000, restart.StartCueTime);
        EXPECT_EQ(file.Parser->GetTimeBase(), 70000000);
        EXPECT_EQ(file.Parser->GetStartGate(), 100000000);
        ASSERT_TRUE(file.PlayFrom(restart.StartPosition));
        ASSERT_EQ(file.Video()->Frames.size(), 2u);
        EXPECT_EQ(file.Video()->Frames[0].Data[0], 21);  // the keyframe at 10 s
        EXPECT_EQ(file.Video()->Frames[0].Start, 30000000);
        EXPECT_TRUE(file.Audio()->Frames.empty());
        ASSERT_EQ(file.Subtitle()->Frames.size(), 1u);
        EXPECT_EQ(file.Subtitle()->Frames[0].Start, 36000000);
        // A seek afterwards delivers from its target as before.
        file.Parser->Reset();
        file.Parser->SetSegment(70000000, seek.StartCueTime, -1);
        file.Audio()->Frames.clear();
        ASSERT_TRUE(file.PlayFrom(seek.StartPosition));
        EXPECT_FALSE(file.Audio()->Frames.empty());
    }
}

}  // namespace
}  // namespace QuorTest
