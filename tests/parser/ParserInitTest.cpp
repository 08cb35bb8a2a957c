// Init: which tracks are chosen, the streams and buffers asked for, the
// types offered, and the timing the file starts with.

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "FormatBytes.h"
#include "ParserTestFile.h"
#include "ParserTestTracks.h"

namespace QuorTest {
namespace {

// Builds small Matroska files in memory, lets the parser initialise on them and compares the
// outcome with fixed values. Usually track fields go into a FileSpec, ParsedFile builds and parses
// it, and the checks read the parser's getters, the stream requests recorded by Notify and the
// media types offered to each recorded stream. Two tests drive CMKVParser directly, because they
// need a refusing host or input that is not Matroska. Tests share nothing but the constant payload
// below, so they can run in any order.
const Bytes kPayload{0x00, 0x00, 0x00, 0x01};

// Wraps the given tracks in a minimal file: one Cluster at timecode 0 holding one block, and a
// Duration of 1000 ticks. Tests that care about timing build their own FileSpec, since both values
// are fixed here.
FileSpec WithTracks(std::vector<TrackEntryFields> tracks) {
    FileSpec spec;
    spec.Tracks = std::move(tracks);
    spec.Clusters.push_back(SimpleCluster(0, {{1, 0, true, kPayload}}));
    spec.DurationTicks = 1000.0;
    return spec;
}

// Expected numbers are track numbers, not positions in the list, and -1 means no track of that
// kind. In the last row flagged track 2 beats the earlier video 1, and flagged subtitle 4 beats
// both 3 before it and 5 after it.
TEST(ParserInitTest, EachKindGetsItsLastDefaultTrackElseItsFirst) {
    const struct {
        const char* Name;
        std::vector<TrackEntryFields> Tracks;
        int32_t Video, Audio, Subtitle;
    } cases[] = {
        {"nothing flagged: the first of each", {VideoTrack(1), AudioTrack(2), AudioTrack(3), SubtitleTrack(4), SubtitleTrack(5)}, 1, 2, 4},
        {"both audio flagged: the second",
         {VideoTrack(1), Flagged(AudioTrack(2), 1), Flagged(AudioTrack(3), 1)}, 1, 3, -1},
        {"only the first flagged", {VideoTrack(1), Flagged(AudioTrack(2), 1), AudioTrack(3)}, 1, 2, -1},
        {"flag 0 counts as not flagged", {VideoTrack(1), Flagged(AudioTrack(2), 0), AudioTrack(3)}, 1, 2, -1},
        {"a later flagged video and subtitle",
         {VideoTrack(1), Flagged(VideoTrack(2), 1), SubtitleTrack(3), Flagged(SubtitleTrack(4), 1), SubtitleTrack(5)}, 2, -1, 4},
    };
    for (const auto& testCase : cases) {
        // Adds the row's name to a failure message until the end of this iteration; without it a
        // failed check would not tell which row it came from.
        SCOPED_TRACE(testCase.Name);
        ParsedFile file(WithTracks(testCase.Tracks));
        EXPECT_EQ(file.InitResult, S_OK);
        EXPECT_EQ(file.Parser->GetVideoTrack(), testCase.Video);
        EXPECT_EQ(file.Parser->GetAudioTrack(), testCase.Audio);
        EXPECT_EQ(file.Parser->GetSubtitleTrack(), testCase.Subtitle);
    }
}

TEST(ParserInitTest, BufferSizesAndCountsFollowTheCodecAndPictureSize) {
    // Writes the picture size both into the 40-byte BITMAPINFOHEADER (width at offset 4, height at
    // 8, the FourCC at 16) and into the track's own fields. The two agree, so these rows do not
    // show which one the parser reads.
    auto vfw = [](uint64_t width, uint64_t height) {
        TrackEntryFields track = VideoTrack(1, "V_MS/VFW/FOURCC");
        ExpectedBlock bitmap(40);
        bitmap.U32(0, 40).U32(4, width).U32(8, height).Raw(16, {'D', 'I', 'V', '3'});
        track.CodecPrivate = bitmap.Bytes;
        track.Video->PixelWidth = width;
        track.Video->PixelHeight = height;
        return track;
    };
    // Sets a large picture without any CodecPrivate of its own, to show that 1920 x 1080 does not
    // raise the 65536-byte buffers of this codec.
    auto mpeg2 = [](uint64_t width, uint64_t height) {
        TrackEntryFields track = VideoTrack(1, "V_MPEG2");
        track.Video->PixelWidth = width;
        track.Video->PixelHeight = height;
        return track;
    };
    // Both sides of the picture have to pass the limit for the larger buffer. 1280 x 720 gets
    // 1024000 bytes, 720 x 576 sits on the limit and stays at 512000, and 1920 x 540 stays there
    // too because its height is too small, however wide it is.
    const struct {
        const char* Name;
        TrackEntryFields Track;
        std::u16string Stream;
        int32_t Size, Count;
    } cases[] = {
        {"AVC 1280 x 720", AvcTrack(1, 4, 1280, 720), u"Video", 1024000, 60},
        {"AVC 720 x 576: the test is strict", AvcTrack(1, 4, 720, 576), u"Video", 512000, 60},
        {"AVC 1920 x 540: both sides must exceed", AvcTrack(1, 4, 1920, 540), u"Video", 512000, 60},
        {"VFW 1280 x 720", vfw(1280, 720), u"Video", 1024000, 60},
        {"VFW 640 x 480", vfw(640, 480), u"Video", 512000, 60},
        {"MPEG-2 of any size", mpeg2(1920, 1080), u"Video", 65536, 100},
        {"HEVC 1280 x 720", HevcTrack(1, 4, 1280, 720), u"Video", 1024000, 60},
        {"HEVC 720 x 576", HevcTrack(1, 4, 720, 576), u"Video", 512000, 60},
        {"AV1 1920 x 1080", PictureTrack(1, "V_AV1", 1920, 1080, Av1Configuration()), u"Video", 1024000, 60},
        {"VP9 640 x 480", PictureTrack(1, "V_VP9", 640, 480), u"Video", 512000, 60},
        {"VP8 1280 x 720", PictureTrack(1, "V_VP8", 1280, 720), u"Video", 1024000, 60},
        {"AC-3", AudioTrack(1, "A_AC3"), u"Audio", 65536, 50},
        {"E-AC-3", AudioTrack(1, "A_EAC3"), u"Audio", 65536, 50},
        {"Opus", OpusTrack(1), u"Audio", 65536, 50},
        {"PCM", PcmTrack(1, "A_PCM/INT/LIT", 16), u"Audio", 65536, 50},
        {"subtitles", SubtitleTrack(1), u"~Subtitle", 4096, 10},
        {"Theora 1280 x 720", PictureTrack(1, "V_THEORA", 1280, 720), u"Video", 1024000, 60},
        {"MJPEG 640 x 480", PictureTrack(1, "V_MJPEG", 640, 480), u"Video", 512000, 60},
        {"MS-MPEG4 v3 1280 x 720", PictureTrack(1, "V_MPEG4/MS/V3", 1280, 720), u"Video", 1024000, 60},
        {"TrueHD", AudioTrack(1, "A_TRUEHD"), u"Audio", 65536, 50},
        // A PGS display set or a VobSub packet can be hundreds of KB.
        {"PGS", SubtitleTrack(1, "S_HDMV/PGS"), u"~Subtitle", 512000, 10},
        {"VobSub", SubtitleTrack(1, "S_VOBSUB"), u"~Subtitle", 512000, 10},
        {"WebVTT", SubtitleTrack(1, "S_TEXT/WEBVTT"), u"~Subtitle", 4096, 10},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ParsedFile file(WithTracks({testCase.Track}));
        // One track must lead to exactly one request. This has to be an ASSERT because the next
        // lines index element 0; when it fails it leaves the whole test, so the rows after it do
        // not run.
        ASSERT_EQ(file.Notify.Requests.size(), 1u);
        EXPECT_EQ(file.Notify.Requests[0].Name, testCase.Stream);
        EXPECT_EQ(file.Notify.Requests[0].BufferSize, testCase.Size);
        EXPECT_EQ(file.Notify.Requests[0].BufferCount, testCase.Count);
    }
}

// The subtitle stream offers its own type, then Media Foundation's; its
// buffers serve every subtitle track a switch may pick, a bitmap one too.
TEST(ParserInitTest, SubtitleStreamsOfferMediaFoundationsTypeSecondAndBuffersForEveryTrack) {
    TrackEntryFields text = SubtitleTrack(3, "S_TEXT/UTF8");
    // The flag makes text track 3 the default choice over bitmap track 2. The 512000 bytes
    // expected below therefore come from the track that was not chosen; sizing by the chosen one
    // alone would give 4096.
    text.FlagDefault = 1;
    ParsedFile file(WithTracks({AudioTrack(1), SubtitleTrack(2, "S_HDMV/PGS"), text}));
    // Audio is requested before subtitles, so the subtitle request is at index 1.
    ASSERT_EQ(file.Notify.Requests.size(), 2u);
    EXPECT_EQ(file.Notify.Requests[1].Name, u"~Subtitle");
    EXPECT_EQ(file.Notify.Requests[1].BufferSize, 512000);
    const RecordingStream* subtitles = file.Subtitle();
    ASSERT_NE(subtitles, nullptr);
    ASSERT_EQ(subtitles->OfferedTypes.size(), 2u);
    EXPECT_EQ(GuidText(subtitles->OfferedTypes[0].majortype), "{E487EB08-6B26-4BE9-9DD3-993434D313FD}");
    EXPECT_EQ(GuidText(subtitles->OfferedTypes[0].subtype), "{87C0B230-03A8-4FDF-8010-B27A5848200D}");
    EXPECT_EQ(GuidText(subtitles->OfferedTypes[1].majortype), "{A6D13581-ED50-4E65-AE08-26065576AACC}");
    EXPECT_EQ(GuidText(subtitles->OfferedTypes[1].subtype), "{5E467F2E-77CA-4CA5-8391-D142ED4B76C8}");
}

TEST(ParserInitTest, ResultsAndTheStreamsCreated) {
    TrackEntryFields vfwShort = VideoTrack(1, "V_MS/VFW/FOURCC");
    // One byte less than a BITMAPINFOHEADER, which takes 40.
    vfwShort.CodecPrivate = Bytes(39, 0);
    // The result depends on the kinds of track found, the request list on what could be described.
    // A lone AVC track without its record gives S_OK and no stream, while a lone subtitle track
    // gives E_FAIL although its stream was requested.
    const struct {
        const char* Name;
        std::vector<TrackEntryFields> Tracks;
        HRESULT Result;
        std::vector<std::u16string> Streams;
    } cases[] = {
        {"only subtitles: E_FAIL after creating their stream", {SubtitleTrack(1)}, E_FAIL, {u"~Subtitle"}},
        {"all three kinds, in the order video, audio, subtitle",
         {SubtitleTrack(3), AudioTrack(2), VideoTrack(1)}, S_OK, {u"Video", u"Audio", u"~Subtitle"}},
        {"AVC without a configuration record gets no video stream", {AvcTrack(1, 0), AudioTrack(2)}, S_OK, {u"Audio"}},
        {"VFW with 39 bytes of CodecPrivate gets no video stream", {vfwShort, AudioTrack(2)}, S_OK, {u"Audio"}},
        {"a video without a stream still counts as video", {AvcTrack(1, 0)}, S_OK, {}},
        {"AAC at a rate outside the table, without CodecPrivate", {SoundTrack(1, "A_AAC", 22000, 2)}, S_OK, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ParsedFile file(WithTracks(testCase.Tracks));
        EXPECT_EQ(file.InitResult, testCase.Result);
        std::vector<std::u16string> names;
        for (const StreamRequest& request : file.Notify.Requests) names.push_back(request.Name);
        // Compares whole lists, so a wrong order, a missing stream and an extra one each fail.
        EXPECT_EQ(names, testCase.Streams);
    }
}

TEST(ParserInitTest, RefusesWhatItCannotOpen) {
    // Declared before the parser that keeps company with it, so it is destroyed after the parser.
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    EXPECT_EQ(parser.Init(nullptr), E_INVALIDARG);
    MemoryInputStream notMatroska(Bytes(4096, 0x47));
    // The same parser is used again after the failed call above. The cast is needed because the
    // literal does not fit a signed 32-bit HRESULT and is therefore unsigned.
    EXPECT_EQ(parser.Init(&notMatroska), static_cast<HRESULT>(0x8004022A));
    EXPECT_TRUE(notify.Requests.empty());
}

// Losing the audio stream does not fail Init while video is delivered, but the audio track number
// must fall back to -1 as if the file had none.
TEST(ParserInitTest, ARefusedStreamLeavesItsKindUndelivered) {
    const BuiltFile built = BuildFile(WithTracks({VideoTrack(1), AudioTrack(2)}));
    RecordingNotify notify;
    notify.RefusedNames = {u"Audio"};
    CMKVParser parser(&notify, nullptr);
    MemoryInputStream stream(built.Data);
    EXPECT_EQ(parser.Init(&stream), S_OK);
    EXPECT_EQ(parser.GetAudioTrack(), -1);
    EXPECT_EQ(parser.GetVideoTrack(), 1);
    // The refused request is recorded as well, hence two and not one.
    EXPECT_EQ(notify.Requests.size(), 2u);
}

TEST(ParserInitTest, DtsOffersTheAlternateTypeSecond) {
    ParsedFile dts(WithTracks({SoundTrack(1, "A_DTS", 48000, 6)}));
    ASSERT_NE(dts.Audio(), nullptr);
    ASSERT_EQ(dts.Audio()->OfferedTypes.size(), 2u);
    EXPECT_EQ(GuidText(dts.Audio()->OfferedTypes[0].subtype), "{00002001-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(GuidText(dts.Audio()->OfferedTypes[1].subtype), "{27D49720-91A6-4962-AAB8-D957CC82F4DD}");
    // The counterpart: with the same rate and channel count, AC-3 gets a single type, so the
    // second one belongs to DTS.
    ParsedFile ac3(WithTracks({SoundTrack(1, "A_AC3", 48000, 6)}));
    ASSERT_NE(ac3.Audio(), nullptr);
    EXPECT_EQ(ac3.Audio()->OfferedTypes.size(), 1u);
}

TEST(ParserInitTest, VfwOffersTheSamePictureAsAVideoInfoHeaderSecond) {
    TrackEntryFields track = VideoTrack(1, "V_MS/VFW/FOURCC");
    ExpectedBlock bitmap(40);
    bitmap.U32(0, 40).U32(4, 160).U32(8, 120).Raw(16, {'c', 'v', 'i', 'd'});
    track.CodecPrivate = bitmap.Bytes;
    ParsedFile vfw(WithTracks({track}));
    ASSERT_NE(vfw.Video(), nullptr);
    ASSERT_EQ(vfw.Video()->OfferedTypes.size(), 2u);
    // These refer into the stream's own list, so they are valid only while vfw lives and the list
    // is unchanged.
    const CMediaType& first = vfw.Video()->OfferedTypes[0];
    const CMediaType& second = vfw.Video()->OfferedTypes[1];
    EXPECT_EQ(GuidText(first.formattype), "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");   // FORMAT_VideoInfo2
    EXPECT_EQ(GuidText(second.formattype), "{05589F80-C356-11CE-BF01-00AA0055595A}");  // FORMAT_VideoInfo
    EXPECT_TRUE(first.subtype == second.subtype);
    // The same BITMAPINFOHEADER after each header.
    ASSERT_EQ(first.cbFormat, 72u + 40u);
    ASSERT_EQ(second.cbFormat, 48u + 40u);
    // The fixed part before the BITMAPINFOHEADER is 72 bytes in a VIDEOINFOHEADER2 and 48 in a
    // VIDEOINFOHEADER. The size checks above must come first, as they keep this comparison inside
    // both format blocks.
    EXPECT_EQ(std::memcmp(first.pbFormat + 72, second.pbFormat + 48, 40), 0);
    ParsedFile mpeg2(WithTracks({VideoTrack(1, "V_MPEG2")}));
    ASSERT_NE(mpeg2.Video(), nullptr);
    EXPECT_EQ(mpeg2.Video()->OfferedTypes.size(), 1u);
}

// A frame is 1024 samples and its duration is in 100 ns units, rounded down: 1024 x 10000000 /
// 44100 = 232199.5 gives 232199. In the config bytes, four bits after the five-bit object type
// hold the rate index: 0x14 0x10 gives 8, which is 16000 Hz, and 0x16 0x90 gives 13, which names
// no rate.
TEST(ParserInitTest, AacFrameDurationAndTypeFollowTheRate) {
    auto withPrivate = [](TrackEntryFields track, Bytes config) {
        track.CodecPrivate = config;
        return track;
    };
    // Only the channel count is set, so the rate has to come from elsewhere.
    TrackEntryFields noRate = AudioTrack(1, "A_AAC");
    noRate.Audio->Channels = 2;
    const struct {
        const char* Name;
        TrackEntryFields Track;
        int32_t Duration;
        DWORD OfferedRate;  // nSamplesPerSec of the offered type
    } cases[] = {
        {"44.1 kHz", SoundTrack(1, "A_AAC", 44100, 2), 232199, 44100},
        {"48 kHz", SoundTrack(1, "A_AAC", 48000, 2), 213333, 48000},
        // The configuration's rate is what the decoder runs at; Matroska's
        // 8000 Hz stands in only when the configuration has none.
        {"no rate, 16 kHz in the config", withPrivate(noRate, {0x14, 0x10}), 640000, 16000},
        {"no rate, a config without a usable index", withPrivate(noRate, {0x16, 0x90}), 1280000, 8000},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ParsedFile file(WithTracks({testCase.Track}));
        ASSERT_NE(file.Audio(), nullptr);
        EXPECT_EQ(file.Parser->GetAacFrameDuration(), testCase.Duration);
        ASSERT_FALSE(file.Audio()->OfferedTypes.empty());
        const CMediaType& offered = file.Audio()->OfferedTypes[0];
        // The format block must hold a full WAVEFORMATEX before the cast below may read from it.
        ASSERT_GE(offered.cbFormat, sizeof(WAVEFORMATEX));
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(offered.pbFormat)->nSamplesPerSec, testCase.OfferedRate);
    }
}

// Ticks are 1 ms here. StopTime is in 100 ns units and DurationNs in ns, so 5000 - 1500 = 3500
// ticks become 35000000 and 3500000000. With the first Cluster at 6000 the difference would be
// negative, so the full 5 s are kept.
TEST(ParserInitTest, TimingStartsAtTheFirstClusterAndEndsAtTheDuration) {
    const struct {
        const char* Name;
        std::optional<double> DurationTicks;
        uint64_t FirstTimecode;
        REFERENCE_TIME StopTime;
        int64_t DurationNs;
    } cases[] = {
        {"5 s, first Cluster at 0", 5000.0, 0, 50000000, 5000000000},
        // The samples count from the first Cluster: so do the stop and the duration.
        {"5 s, first Cluster at 1.5 s", 5000.0, 1500, 35000000, 3500000000},
        {"5 s, first Cluster at 6 s: the Segment's Duration as it is", 5000.0, 6000, 50000000, 5000000000},
        {"no Duration: no stop until a seek sets one", std::nullopt, 21, INT64_MAX, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FileSpec spec;
        spec.Tracks = {AudioTrack(1)};
        spec.Clusters = {SimpleCluster(testCase.FirstTimecode, {{1, 0, true, kPayload}})};
        spec.DurationTicks = testCase.DurationTicks;
        ParsedFile file(spec);
        EXPECT_EQ(file.Parser->GetBaseTimecode(), testCase.FirstTimecode);
        EXPECT_EQ(file.Parser->GetStopTime(), testCase.StopTime);
        EXPECT_EQ(file.Parser->GetDuration(), testCase.DurationNs);
        // The expected position is the offset noted while the file was built, so it follows
        // changes in the header's size.
        EXPECT_EQ(file.Parser->GetFirstClusterPos(), static_cast<int64_t>(file.File.ClusterOffsets[0]));
        // Both start at 0 even when the first Cluster is later; that offset shows up in the base
        // timecode alone.
        EXPECT_EQ(file.Parser->GetTimeBase(), 0);
        EXPECT_EQ(file.Parser->GetStartGate(), 0);
    }
}

}  // namespace
}  // namespace QuorTest
