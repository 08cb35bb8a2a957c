// Parse: which frames reach which stream, with which times, durations and
// flags, the video keyframe gate, discontinuities and NAL length widening.

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "ParserTestFile.h"
#include "ParserTestTracks.h"

namespace QuorTest {
namespace {

// Builds small Matroska files in memory, runs them through CMKVParser::Parse and compares what the
// recording streams received with tables of expected frames. A test describes its file as a
// FileSpec, opens it as a ParsedFile and usually plays it from the first Cluster; the first two
// tests hand windows to Parse themselves to check its result and the bytes consumed. Frames are
// told apart by the first byte of their payload, which SeenOn reads back with the start time.
// Ticks are 1 ms and times count in units of 100 ns, so 40 ticks are 400,000. Each ParsedFile has
// its own parser, so cases share no state.
constexpr uint64_t kVideo = 1, kAudio = 2, kSubtitle = 3;

// The tag comes first because SeenOn identifies a frame by its first byte; tags within one file
// must differ for a mismatch to show which frame is wrong.
Bytes Payload(uint8_t tag) { return {tag, 0x11, 0x22, 0x33}; }

// The part of a delivered frame that the tables compare. Durations and keyframe flags are left
// out, so tests that care about them read the DeliveredFrame itself.
struct Seen {
    uint8_t Tag;
    REFERENCE_TIME Start;
    // Compared as well as Start: a frame without a time is expected as Start -1 with HasTime
    // false, which differs from a frame timed at -1.
    bool HasTime;
    bool operator==(const Seen& other) const {
        return Tag == other.Tag && Start == other.Start && HasTime == other.HasTime;
    }
};
// Lets a failed comparison print readable frames. The cast matters, since a uint8_t would be
// streamed as a character.
std::ostream& operator<<(std::ostream& stream, const Seen& seen) {
    return stream << "{" << int(seen.Tag) << " at " << seen.Start << (seen.HasTime ? "" : " untimed") << "}";
}

// Reduces the recorded frames to Seen in order of delivery, so comparing the vectors checks order
// and count as well as content.
std::vector<Seen> SeenOn(const RecordingStream* stream) {
    std::vector<Seen> seen;
    // A track the parser made no stream for gives a null pointer; it counts as having received
    // nothing and matches an empty list.
    if (stream == nullptr) return seen;
    for (const DeliveredFrame& frame : stream->Frames) {
        // An empty frame has no first byte to read and gets tag 0, which the tables of Seen do not
        // use.
        seen.push_back({frame.Data.empty() ? uint8_t{0} : frame.Data[0], frame.Start, frame.HasTime});
    }
    return seen;
}

// One track of each kind over the given Clusters, 10 s long. With cues set there must be at least
// one Cluster, because the single cue point refers to Cluster 0.
FileSpec ThreeKinds(std::vector<Bytes> clusters, bool cues) {
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo), AudioTrack(kAudio), SubtitleTrack(kSubtitle)};
    spec.Clusters = std::move(clusters);
    spec.DurationTicks = 10000.0;
    // Left unset, the file has neither Cues nor a SeekHead, which changes what the parser holds
    // back until the first video keyframe.
    if (cues) spec.Cues = std::vector<CueSpec>{{0, kVideo, 0}};
    return spec;
}

TEST(ParserParseTest, ChecksItsArgumentsAndLeavesShortWindowsAlone) {
    ParsedFile file(ThreeKinds({SimpleCluster(0, {{kVideo, 0, true, Payload(1)}})}, true));
    // ClusterOffsets count from the start of the file, so the pointer lands on the Cluster element
    // itself, past the headers that Init has dealt with.
    const uint8_t* cluster = file.File.Data.data() + file.File.ClusterOffsets[0];
    // Starts at a value Parse cannot report, so the 0 expected for the 16-byte window proves that
    // the parser wrote it.
    int32_t consumed = -1;
    EXPECT_EQ(file.Parser->Parse(nullptr, 100, &consumed), E_FAIL);
    EXPECT_EQ(file.Parser->Parse(cluster, 100, nullptr), E_FAIL);
    CMKVParser unopened(&file.Notify, nullptr);
    EXPECT_EQ(unopened.Parse(cluster, 100, &consumed), E_FAIL);

    // Too short a window is no error: S_OK with nothing consumed tells the caller to keep the
    // bytes and come back with more.
    EXPECT_EQ(file.Parser->Parse(cluster, 16, &consumed), S_OK);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(file.Parser->Parse(cluster, 17, &consumed), S_OK);
    EXPECT_GT(consumed, 0) << "a window of 17 bytes reaches the block parser";
    EXPECT_LE(17 - consumed, CMKVParser::kScanReserve);
}

// A block not yet whole that fits the window limit waits for the next
// window, where it is parsed in place; one that never could be whole in a
// window that long is an error rather than a wait without end.
TEST(ParserParseTest, ABlockNotYetWholeWaitsForTheNextWindow) {
    const Bytes payload(3000, 9);
    const Bytes clusterBytes = SimpleCluster(0, {{kVideo, 0, true, payload}});
    ParsedFile file(ThreeKinds({clusterBytes}, true));
    const uint8_t* cluster = file.File.Data.data() + file.File.ClusterOffsets[0];
    int32_t consumed = -1;
    // The window ends 1,000 bytes short of the Cluster's end, so about 2,000 of the block's 3,000
    // payload bytes are in view.
    ASSERT_EQ(file.Parser->Parse(cluster, static_cast<int32_t>(clusterBytes.size() - 1000), &consumed), S_OK);
    EXPECT_GT(consumed, 0);
    // Size less payload is the length of all headers, the block's own included. Staying strictly
    // below it means the elements ahead of the block may be consumed but its header is not, so the
    // next window can parse the block from its start.
    EXPECT_LT(static_cast<size_t>(consumed), clusterBytes.size() - payload.size()) << "the block is left whole";
    EXPECT_TRUE(file.Video()->Frames.empty());
    // Computed before the call because Parse overwrites consumed, which also gives the start of
    // the second window.
    const int32_t rest = static_cast<int32_t>(clusterBytes.size()) - consumed;
    ASSERT_EQ(file.Parser->Parse(cluster + consumed, rest, &consumed), S_OK);
    EXPECT_EQ(consumed, rest);
    ASSERT_EQ(file.Video()->Frames.size(), 1u);
    EXPECT_EQ(file.Video()->Frames[0].Data, payload);

    // A block of 2 MiB: collected under the parser's limit, but under a limit
    // beyond the window nothing would ever move.
    const Bytes large = SimpleCluster(0, {{kVideo, 0, true, Bytes(2u << 20, 7)}});
    // 100 bytes longer than the parser's limit, so the first limit in the loop lies below the
    // window and only a larger one can lie above it.
    const int32_t window = CMKVParser::kInputWindowLimit + 100;
    for (uint64_t limit : {uint64_t{CMKVParser::kInputWindowLimit}, uint64_t{4u << 20}}) {
        SCOPED_TRACE("window limit " + std::to_string(limit));
        ParsedFile largeFile(ThreeKinds({large}, true));
        largeFile.Parser->GetDemux()->SetWindowLimit(limit);
        const uint8_t* start = largeFile.File.Data.data() + largeFile.File.ClusterOffsets[0];
        // Under the smaller limit the block is collected piece by piece and Parse succeeds. Under
        // the larger one the parser would wait for a whole block in a window already longer than
        // its own input limit, hence E_FAIL.
        EXPECT_EQ(largeFile.Parser->Parse(start, window, &consumed), limit > static_cast<uint64_t>(window) ? E_FAIL : S_OK);
    }
}

TEST(ParserParseTest, TimesCountFromTheFirstClusterInTheTracksScale) {
    // TimecodeScale 1 ms, first Cluster at 500 ticks: 1,500 ticks is one second in.
    ClusterBuilder first;
    first.SetTimecode(500);
    first.AddSimpleBlock(kVideo, 0, kKeyframeFlag, Payload(1));
    // 1,000 ticks after the Cluster's timecode are 1,000 ms after the base, or 10,000,000 units;
    // the 40 ticks of duration become 400,000.
    first.AddBlockGroup(kAudio, 1000, Payload(2), 40);
    // Earlier in time than the audio block before it: frames of different tracks need not be in
    // order of time. 250 ticks give 2,500,000 and 1,500 ticks give 15,000,000.
    first.AddBlockGroup(kSubtitle, 250, Payload(3), 1500);
    ParsedFile file(ThreeKinds({first.Finish()}, true));
    ASSERT_TRUE(file.PlayFromFirstCluster());
    ASSERT_EQ(file.Audio()->Frames.size(), 1u);
    EXPECT_EQ(file.Audio()->Frames[0].Start, 10000000);
    EXPECT_EQ(file.Audio()->Frames[0].Duration, 400000);
    EXPECT_TRUE(file.Audio()->Frames[0].HasTime);
    ASSERT_EQ(file.Subtitle()->Frames.size(), 1u);
    EXPECT_EQ(file.Subtitle()->Frames[0].Start, 2500000);
    EXPECT_EQ(file.Subtitle()->Frames[0].Duration, 15000000);
    ASSERT_EQ(file.Video()->Frames.size(), 1u);
    EXPECT_EQ(file.Video()->Frames[0].Start, 0);
    EXPECT_TRUE(file.Video()->Frames[0].IsKeyframe);
}

TEST(ParserParseTest, FramesBeforeTheFirstClusterGoOutOnlyAsAudioThatPrimesItsDecoder) {
    // ffmpeg writes its first audio block (its encoder's priming frame) a few
    // ticks before the first Cluster's timecode. Of AAC, whose decoder needs
    // it, it goes out 21 ms before zero, marked preroll by the pin; of AC-3,
    // which decodes each frame alone, it stays out, as video and subtitles
    // before the base do, and what lies after the stop.
    const struct {
        const char* Name;
        const char* CodecId;
        std::optional<double> DurationTicks;
        std::vector<Seen> Audio;
    } cases[] = {
        {"AAC with a Duration of 1 s after the first Cluster", "A_AAC", 1500.0, {{2, 0, true}, {3, -210000, true}, {4, 10000000, true}}},
        {"AAC without a Duration", "A_AAC", std::nullopt,
         {{2, 0, true}, {3, -210000, true}, {4, 10000000, true}, {5, 10010000, true}}},
        {"AC-3 with a Duration of 1 s after the first Cluster", "A_AC3", 1500.0, {{2, 0, true}, {4, 10000000, true}}},
        {"AC-3 without a Duration", "A_AC3", std::nullopt, {{2, 0, true}, {4, 10000000, true}, {5, 10010000, true}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FileSpec spec = ThreeKinds({SimpleCluster(500, {{kVideo, 0, true, Payload(1)},
                                                        {kVideo, -5, true, Payload(6)},
                                                        {kSubtitle, -3, true, Payload(7)},
                                                        {kSubtitle, 10, true, Payload(8)},
                                                        {kAudio, 0, true, Payload(2)},
                                                        {kAudio, -21, true, Payload(3)},
                                                        {kAudio, 1000, true, Payload(4)},
                                                        {kAudio, 1001, true, Payload(5)}})},
                                   true);
        spec.Tracks[1] = SoundTrack(kAudio, testCase.CodecId, 48000, 2);
        spec.DurationTicks = testCase.DurationTicks;
        ParsedFile file(spec);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        EXPECT_EQ(SeenOn(file.Audio()), testCase.Audio);
        EXPECT_EQ(SeenOn(file.Video()), (std::vector<Seen>{{1, 0, true}}));
        EXPECT_EQ(SeenOn(file.Subtitle()), (std::vector<Seen>{{8, 100000, true}}));
    }
}

// An MPEG-1 layer III frame header at 44.1 kHz (1152 samples: 261,224 units)
// and a tag byte after it.
Bytes Mp3Frame(uint8_t tag) { return {0xFF, 0xFB, 0x90, 0x64, tag}; }

// A lace that begins before the segment start: of a codec that needs no
// priming, its frames are timed one after another and the first that does
// not begin before the start goes out with its time; the rest follow as a
// lace's frames do. Where the frames do not say how long they last, the
// lace stays out; AAC times its lace itself and goes out whole.
TEST(ParserParseTest, ALaceAcrossTheSegmentStartGoesOutFromItsFirstFrameAfterTheStart) {
    const struct {
        const char* Name;
        TrackEntryFields Audio;
        std::vector<Bytes> Lace;
        std::vector<Seen> Expected;
    } cases[] = {
        {"MP3: the fourth frame, 183,672 units in", SoundTrack(kAudio, "A_MPEG/L3", 44100, 2),
         {Mp3Frame(1), Mp3Frame(2), Mp3Frame(3), Mp3Frame(4), Mp3Frame(5)},
         {{4, 183672, true}, {5, -1, false}, {9, 10000000, true}}},
        {"AC-3 frames without a sync word: none of the lace", SoundTrack(kAudio, "A_AC3", 48000, 2),
         {Payload(1), Payload(2), Payload(3), Payload(4)},
         {{9, 10000000, true}}},
        {"AAC: the whole lace, as preroll before 0", SoundTrack(kAudio, "A_AAC", 48000, 2),
         {Payload(1), Payload(2), Payload(3), Payload(4)},
         {{1, -600000, true}, {2, -386667, true}, {3, -173334, true}, {4, 39999, true}, {9, 10000000, true}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ClusterBuilder first;
        first.SetTimecode(100);
        first.AddLacedSimpleBlock(kAudio, -60, kKeyframeFlag, Lacing::Xiph, testCase.Lace);
        first.AddSimpleBlock(kAudio, 1000, kKeyframeFlag, Payload(9));
        FileSpec spec;
        spec.Tracks = {testCase.Audio};
        spec.Cues = {{100, kAudio, 0}};
        spec.Clusters = {first.Finish()};
        ParsedFile file(spec);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        // An MP3 frame's tag follows its header.
        std::vector<Seen> seen = SeenOn(file.Audio());
        for (size_t index = 0; index < seen.size(); ++index) {
            if (seen[index].Tag == 0xFF) seen[index].Tag = file.Audio()->Frames[index].Data.back();
        }
        EXPECT_EQ(seen, testCase.Expected);
    }
}

// After a seek in a file without cues the first frame delivered is the base
// of the times; a frame before the first Cluster's timecode lies at the
// start of the file, so the times stay those of the file.
TEST(ParserParseTest, WithoutCuesAudioBeforeTheFirstClusterKeepsTheFilesTimes) {
    FileSpec spec;
    spec.Tracks = {SoundTrack(kAudio, "A_AAC", 48000, 2)};
    spec.Clusters = {SimpleCluster(0, {{kAudio, -10, true, Payload(1)}, {kAudio, 30, true, Payload(2)}})};
    ParsedFile file(spec);
    file.Parser->SetSegment(0, 0, -1);  // a seek to the start, not through an index
    ASSERT_TRUE(file.PlayFromFirstCluster());
    EXPECT_EQ(SeenOn(file.Audio()), (std::vector<Seen>{{1, -100000, true}, {2, 300000, true}}));
}

// An AAC frame holds 1,024 samples, at 48 kHz 213,333 units after truncation. The fourth frame of
// the lace is thus at 1,000,000 + 3 * 213,333 = 1,639,999 and not at 1,640,000. For AC-3 only the
// first frame carries the block's time.
TEST(ParserParseTest, LaceFramesOfAacAreTimedByInterpolationOthersAreNot) {
    const std::vector<Bytes> lace{Payload(1), Payload(2), Payload(3), Payload(4)};
    const struct {
        const char* Name;
        TrackEntryFields Audio;
        std::vector<Seen> Expected;
    } cases[] = {
        {"AAC at 48 kHz", SoundTrack(kAudio, "A_AAC", 48000, 2),
         {{1, 1000000, true}, {2, 1213333, true}, {3, 1426666, true}, {4, 1639999, true}}},
        {"AC-3", SoundTrack(kAudio, "A_AC3", 48000, 2),
         {{1, 1000000, true}, {2, -1, false}, {3, -1, false}, {4, -1, false}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ClusterBuilder second;
        // Puts the lace 100 ms after the base set by the first Cluster, so the interpolated times
        // are seen to be added to a block time other than zero.
        second.SetTimecode(100);
        second.AddLacedSimpleBlock(kAudio, 0, kKeyframeFlag, Lacing::Xiph, lace);
        FileSpec spec;
        spec.Tracks = {VideoTrack(kVideo), testCase.Audio};
        spec.Clusters = {SimpleCluster(0, {{kVideo, 0, true, Payload(9)}}), second.Finish()};
        spec.Cues = std::vector<CueSpec>{{0, kVideo, 0}};
        ParsedFile file(spec);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        EXPECT_EQ(SeenOn(file.Audio()), testCase.Expected);
        // A SimpleBlock stores no duration, and interpolated starts do not lead to one: it stays 0
        // for both codecs.
        for (const DeliveredFrame& frame : file.Audio()->Frames) EXPECT_EQ(frame.Duration, 0);
    }
}

// One Cluster: audio, a video delta frame, subtitle, the keyframe, a delta, audio.
Bytes GateCluster() {
    return SimpleCluster(0, {{kAudio, 0, true, Payload(1)},
                             {kVideo, 0, false, Payload(2)},
                             {kSubtitle, 5, true, Payload(3)},
                             {kVideo, 40, true, Payload(4)},
                             {kVideo, 80, false, Payload(5)},
                             {kAudio, 90, true, Payload(6)}});
}

// Delta frames before the first keyframe cannot be decoded, so frame 2 goes in each case with a
// video stream. Without cues, audio 1 and subtitle 3 are held to the same gate and dropped too.
// The gate needs a video stream: with no video track, or one that gets no stream, audio starts at
// once.
TEST(ParserParseTest, VideoStartsOnAKeyframeAndWithoutCuesEverythingWaitsForIt) {
    const struct {
        const char* Name;
        std::vector<TrackEntryFields> Tracks;
        bool Cues;
        std::vector<Seen> Video, Audio, Subtitle;
    } cases[] = {
        {"with cues: audio and subtitles at once",
         {VideoTrack(kVideo), AudioTrack(kAudio), SubtitleTrack(kSubtitle)}, true,
         {{4, 400000, true}, {5, 800000, true}}, {{1, 0, true}, {6, 900000, true}}, {{3, 50000, true}}},
        {"without cues: nothing before the keyframe",
         {VideoTrack(kVideo), AudioTrack(kAudio), SubtitleTrack(kSubtitle)}, false,
         {{4, 400000, true}, {5, 800000, true}}, {{6, 900000, true}}, {}},
        {"without cues or video: audio from the first frame", {AudioTrack(kAudio), SubtitleTrack(kSubtitle)}, false,
         {}, {{1, 0, true}, {6, 900000, true}}, {{3, 50000, true}}},
        {"without cues, a video track that has no stream", {AvcTrack(kVideo, 0), AudioTrack(kAudio)}, false,
         {}, {{1, 0, true}, {6, 900000, true}}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FileSpec spec;
        spec.Tracks = testCase.Tracks;
        spec.Clusters = {GateCluster()};
        spec.DurationTicks = 1000.0;
        if (testCase.Cues) spec.Cues = std::vector<CueSpec>{{0, kAudio, 0}};
        ParsedFile file(spec);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        // Null for the cases without a video stream, which SeenOn turns into the empty list their
        // tables expect.
        EXPECT_EQ(SeenOn(file.Video()), testCase.Video);
        EXPECT_EQ(SeenOn(file.Audio()), testCase.Audio);
        EXPECT_EQ(SeenOn(file.Subtitle()), testCase.Subtitle);
    }
}

// After the break delta frame 4 is dropped in both cases, as at the start of a file, and video
// resumes with keyframe 5. Audio 3 lies before that keyframe and gets through only with cues. The
// time base survives the break: the second Cluster, at 1,000 ticks, still starts at 10,000,000.
TEST(ParserParseTest, ADiscontinuityMarksEveryStreamOnceWithoutAFlushAndVideoWaitsForAKeyframe) {
    const struct {
        const char* Name;
        bool Cues;
        std::vector<Seen> Video, Audio;
    } cases[] = {
        {"with cues: audio continues at once", true, {{1, 0, true}, {5, 10000000, true}},
         {{2, 0, true}, {3, 10000000, true}, {6, 10400000, true}}},
        {"without cues: audio waits for the keyframe too", false, {{1, 0, true}, {5, 10000000, true}}, {{2, 0, true}, {6, 10400000, true}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FileSpec spec = ThreeKinds({SimpleCluster(0, {{kVideo, 0, true, Payload(1)}, {kAudio, 0, true, Payload(2)}}),
                                    SimpleCluster(1000, {{kAudio, 0, true, Payload(3)},
                                                         {kVideo, 0, false, Payload(4)},
                                                         {kVideo, 0, true, Payload(5)},
                                                         {kAudio, 40, true, Payload(6)}})},
                                   testCase.Cues);
        // Bytes that are neither a Cluster nor a known element, between the two Clusters.
        Bytes second = spec.Clusters[1];
        // The second Cluster moves behind the stray bytes, and its copy has to be taken before it
        // is removed here.
        spec.Clusters.pop_back();
        spec.AfterClusters = {Bytes(40, 0x42), second};
        ParsedFile file(spec);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        // What went out before the break stays queued: no flush.
        for (RecordingStream* stream : {file.Video(), file.Audio(), file.Subtitle()}) {
            EXPECT_EQ(stream->CountOf("Flush"), 0);
            // One mark for each stream, the subtitle stream included although it has no frames in
            // this file.
            EXPECT_EQ(stream->CountOf("MarkDiscontinuity"), 1);
        }
        EXPECT_EQ(SeenOn(file.Video()), testCase.Video);
        EXPECT_EQ(SeenOn(file.Audio()), testCase.Audio);
    }
}

// Each length field becomes four bytes, so a frame grows by the difference for each unit: two
// units with 2-byte lengths turn 12 bytes into 16. A rest no longer than a length field ends the
// frame without an error. With 4-byte lengths nothing is rewritten or checked, so a length of 9
// before a single byte passes.
TEST(ParserParseTest, NalLengthsAreWidenedToFourBytes) {
    const struct {
        const char* Name;
        int LengthSize;
        Bytes Frame;
        std::optional<Bytes> Delivered;  // none: dropped
    } cases[] = {
        {"2-byte lengths", 2, {0x00, 0x05, 1, 2, 3, 4, 5, 0x00, 0x03, 6, 7, 8},
         Bytes{0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 3, 6, 7, 8}},
        {"1-byte lengths, a trailing byte dropped", 1, {0x02, 9, 9, 0x01, 7, 0x05},
         Bytes{0, 0, 0, 2, 9, 9, 0, 0, 0, 1, 7}},
        {"3-byte lengths", 3, {0x00, 0x00, 0x02, 1, 2}, Bytes{0, 0, 0, 2, 1, 2}},
        {"4-byte lengths pass unchanged", 4, {0x00, 0x00, 0x00, 0x09, 1}, Bytes{0x00, 0x00, 0x00, 0x09, 1}},
        {"a frame no longer than a length field becomes empty", 2, {0x00, 0x07}, Bytes{}},
        {"a unit that runs past the frame drops the frame", 2, {0x00, 0x02, 1, 2, 0x00, 0x09, 3}, std::nullopt},
    };
    // HEVC frames carry their NAL units as AVC's do.
    for (const bool hevc : {false, true}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(hevc ? "HEVC, " : "AVC, ") + testCase.Name);
            FileSpec spec;
            spec.Tracks = {hevc ? HevcTrack(kVideo, testCase.LengthSize) : AvcTrack(kVideo, testCase.LengthSize)};
            // The second block holds only zero lengths, which no field width can read as running
            // past the frame. It has to arrive even when the first block is dropped, showing that
            // a bad frame does not stop the stream.
            spec.Clusters = {SimpleCluster(0, {{kVideo, 0, true, testCase.Frame}, {kVideo, 40, true, {0, 0, 0, 0}}})};
            spec.Cues = std::vector<CueSpec>{{0, kVideo, 0}};
            ParsedFile file(spec);
            ASSERT_NE(file.Video(), nullptr);
            ASSERT_TRUE(file.PlayFromFirstCluster());
            const auto frames = file.Video()->Frames;
            // An emptied frame is still delivered and counts; only std::nullopt lowers the count
            // to one.
            ASSERT_EQ(frames.size(), testCase.Delivered ? 2u : 1u);
            if (testCase.Delivered) {
                EXPECT_EQ(frames[0].Data, *testCase.Delivered);
            }
        }
    }
}

// Plays the same file once with the normal buffer size as the reference, then with nine pairs of
// window size and limit, and expects the same frames each time.
TEST(ParserParseTest, FramesDoNotDependOnTheWindowSize) {
    std::vector<Bytes> clusters;
    for (uint64_t cluster = 0; cluster < 6; ++cluster) {
        ClusterBuilder builder;
        builder.SetTimecode(cluster * 1000);
        // The size varies by Cluster, 3,000 to 3,385 bytes, so blocks meet the window edges at
        // different points.
        builder.AddSimpleBlock(kVideo, 0, kKeyframeFlag, Bytes(3000 + cluster * 77, static_cast<uint8_t>(cluster)));
        builder.AddLacedSimpleBlock(kAudio, 10, kKeyframeFlag, Lacing::Ebml, {Payload(1), Bytes(500, 2), Payload(3)});
        builder.AddBlockGroup(kSubtitle, 20, Payload(4), 300);
        builder.AddSimpleBlock(kVideo, 40, 0, Bytes(1200, 5));
        clusters.push_back(builder.Finish());
    }
    // The parser's own window limit, or the demultiplexer's set after Init.
    auto play = [&](size_t windowSize, std::optional<uint64_t> windowLimit) {
        ParsedFile file(ThreeKinds(clusters, false));
        if (windowLimit) file.Parser->GetDemux()->SetWindowLimit(*windowLimit);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and the
        // lambda has one to return.
        EXPECT_TRUE(file.PlayFromFirstCluster(windowSize));
        // Copied out because the streams end with the ParsedFile when the lambda returns.
        std::vector<std::vector<DeliveredFrame>> frames{file.Video()->Frames, file.Audio()->Frames,
                                                        file.Subtitle()->Frames};
        return frames;
    };
    const auto playback = play(CMKVParser::kInputBufferSize, std::nullopt);
    // Six Clusters with two video frames, a lace of three audio frames and one subtitle each.
    // Fixed counts keep the comparisons below from passing on empty streams.
    ASSERT_EQ(playback[0].size(), 12u);
    ASSERT_EQ(playback[1].size(), 18u);
    ASSERT_EQ(playback[2].size(), 6u);
    // Every block spanning windows collected; blocks of 1,200 and 500 bytes parsed in place, the larger collected.
    constexpr uint64_t kCollected = 0;
    constexpr uint64_t kSmallLimit = 1500;
    // 17 bytes is the shortest window Parse acts on, 4,099 splits blocks at uneven places, and 16
    // MiB takes the whole file at once.
    for (size_t windowSize : {size_t{17}, size_t{4099}, size_t{1} << 24}) {
        for (std::optional<uint64_t> windowLimit :
             {std::optional<uint64_t>{}, std::optional{kCollected}, std::optional{kSmallLimit}}) {
            SCOPED_TRACE("windows of " + std::to_string(windowSize) + ", window limit " +
                         (windowLimit ? std::to_string(*windowLimit) : "of the parser"));
            const auto other = play(windowSize, windowLimit);
            for (size_t stream = 0; stream < 3; ++stream) {
                ASSERT_EQ(other[stream].size(), playback[stream].size());
                for (size_t index = 0; index < other[stream].size(); ++index) {
                    EXPECT_EQ(other[stream][index].Data, playback[stream][index].Data);
                    EXPECT_EQ(other[stream][index].Start, playback[stream][index].Start);
                    EXPECT_EQ(other[stream][index].HasTime, playback[stream][index].HasTime);
                }
            }
        }
    }
}

}  // namespace
}  // namespace QuorTest
