// Delivery of today's codecs: HEVC's type, big-endian PCM swapped, Opus
// lace packets timed and Opus resumed SeekPreRoll before a seek's target,
// decoded frames bounded by their stream, and switches between old and new
// audio codecs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CMKVTrackControl.h"
#include "FormatBytes.h"
#include "ParserTestFile.h"
#include "ParserTestTracks.h"
#include "ZlibStream.h"

namespace QuorTest {
namespace {

// Each test describes a small file in a FileSpec, lets ParsedFile build and open it in memory, and
// then examines what the parser handed to the recording streams or answers through
// CMKVTrackControl. Tests of delivery go on to feed the Clusters through Parse, while tests of
// types and track values stop after Init or after a switch. A track selection or seek has to come
// before the feeding, since it decides which frames reach the streams. The two constants are
// Matroska track numbers, and they tie together a track entry, its blocks and its cue points.
constexpr uint64_t kVideo = 1, kAudio = 2;

// (Its frames' NAL lengths are widened with AVC's, in ParserParseTest.)
TEST(ParserTodaysCodecsTest, HevcTypeCarriesTheRecordsParameterSetsAndAnnouncesFourByteLengths) {
    // The record stores the size minus one in two bits, so the three sizes are written as 0, 1 and
    // 3. The expectations below are the same for all three, because the type describes the frames
    // as delivered and not as stored.
    for (int lengthSize : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(lengthSize) + "-byte lengths in the file");
        FileSpec spec;
        spec.Tracks = {HevcTrack(kVideo, lengthSize)};
        spec.Clusters = {SimpleCluster(0, {{kVideo, 0, true, {0, 0, 0, 1, 0x26}}})};
        spec.DurationTicks = 1000.0;
        ParsedFile file(spec);
        ASSERT_EQ(file.InitResult, S_OK);
        ASSERT_NE(file.Video(), nullptr);
        const std::vector<uint8_t> block = FormatOf(file.Video()->OfferedTypes.at(0));
        // The parameter sets take 15 bytes: 2 + 3 for the VPS, 2 + 4 for the SPS and 2 + 2 for the
        // PPS. The block is therefore 136 + 15 = 151 bytes, although the sets start at 132 and
        // leave the last 4 bytes unused.
        ASSERT_EQ(block.size(), 136u + HevcParameterSets().size());
        EXPECT_EQ(block[120], 1);     // dwProfile: general_profile_idc
        EXPECT_EQ(block[124], 0x5D);  // dwLevel: general_level_idc
        EXPECT_EQ(block[128], 4);     // dwFlags
        // From offset 132 (dwSequenceHeader), inside the 136 bytes of the structure, as for AVC.
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + 132, block.begin() + 132 + 15), HevcParameterSets());
    }
}

TEST(ParserTodaysCodecsTest, BigEndianPcmIsDeliveredLittleEndian) {
    // Thirteen bytes leave one over at each width that is swapped: 6 x 2 + 1, 4 x 3 + 1 and 3 x 4
    // + 1. Each case thus also shows that an incomplete last sample is passed on unchanged and not
    // dropped or read past.
    const Bytes stored{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    const struct {
        const char* Name;
        const char* CodecId;
        uint64_t BitDepth;
        Bytes Delivered;
    } cases[] = {
        {"16 bits, a last odd byte as it was", "A_PCM/INT/BIG", 16,
         {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B, 0x0D}},
        {"24 bits, a last byte as it was", "A_PCM/INT/BIG", 24,
         {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0x0C, 0x0B, 0x0A, 0x0D}},
        {"32 bits", "A_PCM/INT/BIG", 32,
         {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x0C, 0x0B, 0x0A, 0x09, 0x0D}},
        {"8 bits: nothing to swap", "A_PCM/INT/BIG", 8, stored},
        {"little-endian: as stored", "A_PCM/INT/LIT", 16, stored},
        {"float: as stored", "A_PCM/FLOAT/IEEE", 32, stored},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FileSpec spec;
        spec.Tracks = {PcmTrack(kAudio, testCase.CodecId, testCase.BitDepth)};
        // Two frames: the parser's buffer, made for the first, serves the second.
        spec.Clusters = {SimpleCluster(0, {{kAudio, 0, true, stored}, {kAudio, 20, true, stored}})};
        spec.Cues = std::vector<CueSpec>{{0, kAudio, 0}};
        spec.DurationTicks = 1000.0;
        ParsedFile file(spec);
        ASSERT_EQ(file.InitResult, S_OK);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        ASSERT_EQ(file.Audio()->Frames.size(), 2u);
        // Both frames hold the same stored bytes, so a second frame that was swapped twice, or
        // mixed with what the first left in the buffer, would differ from the expected bytes.
        for (const DeliveredFrame& frame : file.Audio()->Frames) EXPECT_EQ(frame.Data, testCase.Delivered);
    }
}

TEST(ParserTodaysCodecsTest, TheLaterPacketsOfAnOpusLaceAreTimedByTheLengthsTheirTocBytesGive) {
    // AddLacedSimpleBlock puts all six packets into one block with a single timecode. Only the
    // first packet's time is stored in the file; the parser has to work out the others.
    ClusterBuilder cluster;
    cluster.SetTimecode(100);
    cluster.AddLacedSimpleBlock(kAudio, 0, kKeyframeFlag, Lacing::Xiph,
                                {{0xFC, 0x01},        // CELT configuration 31, one frame: 20 ms
                                 {0xB9, 0x02},        // CELT 23, two frames (code 1): 2 x 20 ms
                                 {0x83, 0x03, 0x03},  // CELT 16, code 3 with 3 frames: 3 x 2.5 ms
                                 {0x08, 0x04},        // SILK 1: 20 ms
                                 {},                  // too short to say: what follows has no time
                                 {0xFC, 0x05}});
    FileSpec spec;
    spec.Tracks = {OpusTrack(kAudio)};
    // Times count from the first Cluster's timecode. The plain Cluster at 0 fixes that origin, so
    // the laced one at 100 ms starts at 1000000 (in units of 100 ns) and not at 0.
    spec.Clusters = {SimpleCluster(0, {{kAudio, 0, true, {0xFC, 0x00}}}), cluster.Finish()};
    spec.Cues = std::vector<CueSpec>{{0, kAudio, 0}};
    spec.DurationTicks = 1000.0;
    ParsedFile file(spec);
    ASSERT_EQ(file.InitResult, S_OK);
    ASSERT_TRUE(file.PlayFromFirstCluster());
    const auto frames = file.Audio()->Frames;
    ASSERT_EQ(frames.size(), 7u);
    // Each start is the previous one plus that packet's length: 1000000 + 200000 = 1200000, +
    // 400000 = 1600000, + 75000 = 1675000, + 200000 = 1875000. The empty packet still gets a time,
    // since the one before it had a known length; the packet after it gets none, reported as -1.
    const struct {
        REFERENCE_TIME Start;
        bool HasTime;
    } expected[] = {{0, true},       {1000000, true}, {1200000, true}, {1600000, true},
                    {1675000, true}, {1875000, true}, {-1, false}};
    for (size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        EXPECT_EQ(frames[index].Start, expected[index].Start);
        EXPECT_EQ(frames[index].HasTime, expected[index].HasTime);
        // The computed lengths serve only to place the next packet; they are not reported as the
        // duration of a frame.
        EXPECT_EQ(frames[index].Duration, 0);
    }
}

// Audio alone, indexed by its own cue points: Clusters at 0, 1 and 2 s, each
// with frames at these times (ms) into it, tagged 10 x Cluster + index.
constexpr int16_t kRelativeTimes[] = {0, 250, 500, 750, 960, 980};

// The tag fills the whole payload, so any byte of a delivered frame tells where it was stored: 14
// is index 4 of Cluster 1, at 1,960 ms. This works only while a Cluster has at most ten frames, as
// an eleventh would take the next Cluster's first tag.
FileSpec IndexedAudio(const TrackEntryFields& track) {
    FileSpec spec;
    spec.Tracks = {track};
    std::vector<CueSpec> cues;
    for (uint64_t cluster = 0; cluster < 3; ++cluster) {
        std::vector<BlockSpec> blocks;
        uint8_t tag = static_cast<uint8_t>(10 * cluster);
        for (int16_t relative : kRelativeTimes) blocks.push_back({kAudio, relative, true, Bytes(300, tag++)});
        spec.Clusters.push_back(SimpleCluster(cluster * 1000, blocks));
        // The cue times are those of the Clusters themselves, which lets the seek test expect a
        // cue time of Cluster x 1 s.
        cues.push_back({cluster * 1000, kAudio, cluster});
    }
    spec.Cues = cues;
    spec.DurationTicks = 3000.0;
    return spec;
}

TEST(ParserTodaysCodecsTest, OpusResumesItsSeekPreRollBeforeTheTargetAsPreroll) {
    // Targets are in units of 100 ns and SeekPreRoll is in nanoseconds. The target 20500000 is
    // 2,050 ms: 80 ms back gives 1,970 ms, in Cluster 1; 30 ms gives 2,020 ms, still in Cluster 2;
    // 1.5 s gives 550 ms, in Cluster 0. The target at 50 ms has less than 80 ms before it, so the
    // search stops at the first Cluster.
    const struct {
        const char* Name;
        TrackEntryFields Track;
        REFERENCE_TIME Target;
        size_t Cluster;   // where reading resumes
        uint8_t FirstTag;  // the first frame delivered
    } cases[] = {
        {"Opus without SeekPreRoll: 80 ms back, into the Cluster before", OpusTrack(kAudio), 20500000, 1, 10},
        {"Opus with 30 ms: the target's Cluster still holds it", OpusTrack(kAudio, 30000000), 20500000, 2, 20},
        {"Opus with 1.5 s", OpusTrack(kAudio, 1500000000), 20500000, 0, 0},
        {"Opus near the start: from the first Cluster", OpusTrack(kAudio), 500000, 0, 0},
        {"Vorbis: the cue point before the target", SoundTrack(kAudio, "A_VORBIS", 48000, 2), 20500000, 2, 20},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields track = testCase.Track;
        // Vorbis needs its three header packets in CodecPrivate: a count less one (2), the lengths
        // of the first two, then the packets, here one byte each. The change is made on a copy
        // because the cases are const.
        if (track.CodecId == std::string("A_VORBIS")) track.CodecPrivate = Bytes{0x02, 1, 1, 'v', 'c', 's'};
        ParsedFile file(IndexedAudio(track));
        ASSERT_EQ(file.InitResult, S_OK);
        int64_t position = -1;
        REFERENCE_TIME cueTime = -1;
        ASSERT_EQ(file.Parser->GetSeekPositions(testCase.Target, &position, &cueTime, -1, nullptr), S_OK);
        // The position is counted from the start of the Segment's data, whereas ClusterOffsets are
        // file offsets, hence the subtraction.
        EXPECT_EQ(position, static_cast<int64_t>(file.File.ClusterOffsets[testCase.Cluster] - file.File.SegmentDataStart));
        EXPECT_EQ(cueTime, static_cast<REFERENCE_TIME>(testCase.Cluster) * 10000000);
        // The steps follow the order of a seek: SetSegment needs the cue time that
        // GetSeekPositions returned, and both calls come before any data from the new position is
        // fed.
        file.Parser->Reset();
        file.Parser->SetSegment(testCase.Target, cueTime, -1);
        ASSERT_TRUE(file.PlayFrom(position));
        const auto frames = file.Audio()->Frames;
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].Data[0], testCase.FirstTag);
        // Times count from the target: what lies before it goes out with a
        // negative start, which the output pin marks as preroll.
        bool reachedTarget = false;
        // The tag gives back the stored time, from which the expected start follows. For the
        // target at 2,050 ms, tag 14 was stored at 1,960 ms and must start at -900000, while tag
        // 21, at 2,250 ms, must start at 2000000.
        for (const DeliveredFrame& frame : frames) {
            const int cluster = frame.Data[0] / 10, index = frame.Data[0] % 10;
            const REFERENCE_TIME stored = (cluster * 1000 + kRelativeTimes[index]) * REFERENCE_TIME{10000};
            EXPECT_TRUE(frame.HasTime);
            EXPECT_EQ(frame.Start, stored - testCase.Target);
            reachedTarget = reachedTarget || frame.Start >= 0;
        }
        // Without this check, a run that delivered only preroll and ended before the target would
        // pass.
        EXPECT_TRUE(reachedTarget);
    }
}

// Audio 2 AC-3; 3 and 4 PCM 16-bit alike; 5 PCM 24-bit; 6 and 7 Opus alike;
// 8 big-endian PCM 16-bit, whose type is 3's.
FileSpec SwitchingFile() {
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo),
                   SoundTrack(2, "A_AC3", 48000, 2),
                   PcmTrack(3, "A_PCM/INT/LIT", 16),
                   PcmTrack(4, "A_PCM/INT/LIT", 16),
                   PcmTrack(5, "A_PCM/INT/LIT", 24),
                   OpusTrack(6),
                   OpusTrack(7),
                   PcmTrack(8, "A_PCM/INT/BIG", 16)};
    // All blocks share time 0 and begin with their own track number, so a delivered frame names
    // the track it came from. Three bytes make one 16-bit sample and a byte over.
    std::vector<BlockSpec> blocks{{kVideo, 0, true, {1}}};
    for (uint64_t track = 2; track <= 8; ++track) blocks.push_back({track, 0, true, {uint8_t(track), 0xAB, 0xCD}});
    spec.Clusters = {SimpleCluster(0, blocks)};
    spec.Cues = std::vector<CueSpec>{{0, kVideo, 0}};
    spec.DurationTicks = 1000.0;
    return spec;
}

TEST(ParserTodaysCodecsTest, SwitchingSendsANewTypeWhenTheFormatDiffersBetweenOldAndNewCodecs) {
    ParsedFile file(SwitchingFile());
    ASSERT_EQ(file.InitResult, S_OK);
    RecordingStream& audio = *file.Audio();
    // The connected type is the AC-3 one, the format from which the first step switches away.
    audio.Connect(audio.OfferedTypes.at(0));
    file.Filter.State = FilterRunState::Stopped;
    const std::string pcm = "{00000001-0000-0010-8000-00AA00389B71}";
    const std::string opus = "{0000704F-0000-0010-8000-00AA00389B71}";
    const std::string ac3 = "{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}";
    // The order of the steps matters, as each is judged against the type the step before it left
    // in force. Index counts audio tracks only, so it is the track number less 2. The sizes are 18
    // for a bare WAVEFORMATEX, 18 + 22 = 40 for the extensible form, and 18 + 19 = 37 with the
    // OpusHead appended.
    const struct {
        int32_t Index;
        int32_t Track;
        const char* NewSubtype;  // null: the type stays
        size_t FormatSize;
    } steps[] = {
        {1, 3, pcm.c_str(), 18},  // AC-3 to PCM
        {2, 4, nullptr, 0},       // the same PCM format
        {6, 8, nullptr, 0},       // big-endian PCM: delivered as 3's
        {3, 5, pcm.c_str(), 40},  // 24 bits: a WAVEFORMATEXTENSIBLE
        {4, 6, opus.c_str(), 18 + 19},
        {5, 7, nullptr, 0},       // the same Opus head
        {0, 2, ac3.c_str(), 18},  // back to AC-3
    };
    size_t changes = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("to track " + std::to_string(step.Track));
        ASSERT_EQ(CMKVTrackControl::SelectAudioTrack(file.Parser.get(), step.Index), S_OK);
        EXPECT_EQ(file.Parser->GetAudioTrack(), step.Track);
        if (step.NewSubtype != nullptr) ++changes;
        // The count is checked after silent switches too, so a type sent needlessly fails there.
        // It also guarantees that back() below has an element to return.
        ASSERT_EQ(audio.ChangedTypes.size(), changes);
        if (step.NewSubtype != nullptr) {
            EXPECT_EQ(GuidText(audio.ChangedTypes.back().subtype), step.NewSubtype);
            EXPECT_EQ(audio.ChangedTypes.back().cbFormat, step.FormatSize);
        }
    }
    // Four of the seven steps change the type, and each marks one discontinuity; a switch between
    // equal formats marks none.
    EXPECT_EQ(audio.CountOf("MarkDiscontinuity"), static_cast<int>(changes));
}

TEST(ParserTodaysCodecsTest, ASwitchedInBigEndianTrackIsSwappedAndAnOtherIsNot) {
    // Index 6 is track 8, big-endian, whose bytes 8, AB, CD come out as AB, 8, CD. Index 1 is
    // track 3, little-endian, which keeps its order. Both offer the same type, so the swap must
    // follow the selected track and not the format.
    for (int32_t index : {6, 1}) {
        SCOPED_TRACE("audio index " + std::to_string(index));
        ParsedFile file(SwitchingFile());
        file.Filter.State = FilterRunState::Stopped;
        ASSERT_EQ(CMKVTrackControl::SelectAudioTrack(file.Parser.get(), index), S_OK);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        // Seven audio tracks have a block here, yet one frame arrives: blocks of tracks that are
        // not selected are left out.
        ASSERT_EQ(file.Audio()->Frames.size(), 1u);
        const Bytes expected = index == 6 ? Bytes{0xAB, 8, 0xCD} : Bytes{3, 0xAB, 0xCD};
        EXPECT_EQ(file.Audio()->Frames[0].Data, expected);
    }
}

TEST(ParserTodaysCodecsTest, TrackControlGivesTheNewCodesAndTheTracksValues) {
    FileSpec spec;
    TrackEntryFields flac = PcmTrack(6, "A_FLAC", 24, 2, 96000);
    flac.CodecPrivate = Bytes{'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x00};
    TrackEntryFields opus = OpusTrack(2);
    opus.Audio->SamplingFrequency = FloatValue{44100, 8};  // reported as the file states it
    spec.Tracks = {opus, PcmTrack(3, "A_PCM/INT/LIT", 24, 6), PcmTrack(4, "A_PCM/FLOAT/IEEE", 32, 2, 44100),
                   SoundTrack(5, "A_EAC3", 48000, 6), flac};
    spec.Clusters = {SimpleCluster(0, {{2, 0, true, {1}}})};
    spec.DurationTicks = 1000.0;
    ParsedFile file(spec);
    ASSERT_EQ(file.InitResult, S_OK);
    const struct {
        int32_t Index;
        int32_t Format;
        WORD Channels;
        DWORD Rate;
        WORD Bits;
    } cases[] = {
        {0, MKV_AUDIO_FORMAT_OPUS, 2, 44100, 0},
        {1, MKV_AUDIO_FORMAT_PCM, 6, 48000, 24},
        {2, MKV_AUDIO_FORMAT_PCM, 2, 44100, 32},
        {3, MKV_AUDIO_FORMAT_EAC3, 6, 48000, 0},
        {4, MKV_AUDIO_FORMAT_FLAC, 2, 96000, 24},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE("audio index " + std::to_string(testCase.Index));
        int32_t format = -1;
        // The three odd values are markers: the call must fill in only some fields and leave these
        // as the caller set them. They are set afresh for each track, so no result carries over.
        WAVEFORMATEX wave{};
        wave.wFormatTag = 0x1234;
        wave.nBlockAlign = 77;
        wave.cbSize = 99;
        ASSERT_EQ(CMKVTrackControl::GetAudioTrackInfo(file.Parser.get(), testCase.Index, &format, &wave), S_OK);
        EXPECT_EQ(format, testCase.Format);
        EXPECT_EQ(wave.nChannels, testCase.Channels);
        EXPECT_EQ(wave.nSamplesPerSec, testCase.Rate);
        EXPECT_EQ(wave.nAvgBytesPerSec, 0u);
        EXPECT_EQ(wave.wBitsPerSample, testCase.Bits);
        EXPECT_EQ(wave.wFormatTag, 0x1234);  // untouched
        EXPECT_EQ(wave.nBlockAlign, 77);
        EXPECT_EQ(wave.cbSize, 99);
    }
}

TEST(ParserTodaysCodecsTest, ADecodedFrameMayGrowToWhatItsStreamHoldsOnEveryTrackOfTheKind) {
    // The subtitle stream holds 10 buffers of 4,096 bytes: 40,960 bytes.
    const Bytes fits(30000, 0x20), tooLarge(50000, 0x20);
    // Both tracks are compressed alike, so the loop below can show that the limit holds for the
    // second track as well as the first.
    TrackEntryFields first = SubtitleTrack(3), second = SubtitleTrack(4);
    first.ContentEncodings = {ZlibEncoding()};
    second.ContentEncodings = {ZlibEncoding()};
    FileSpec spec;
    spec.Tracks = {VideoTrack(kVideo), first, second};
    // A run of one repeated byte compresses to very little, so only the decoded size can exceed
    // the limit: 50,000 is over 40,960 and 30,000 is under it, though well over a single buffer.
    // The large frame comes first on each track, to show that the next one still gets through.
    spec.Clusters = {SimpleCluster(0, {{kVideo, 0, true, {1}},
                                       {3, 10, true, ZlibCompress(tooLarge)},
                                       {3, 20, true, ZlibCompress(fits)},
                                       {4, 30, true, ZlibCompress(tooLarge)},
                                       {4, 40, true, ZlibCompress(fits)}})};
    spec.Cues = std::vector<CueSpec>{{0, kVideo, 0}};
    spec.DurationTicks = 1000.0;
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE("subtitle index " + std::to_string(index));
        ParsedFile file(spec);
        file.Filter.State = FilterRunState::Stopped;
        ASSERT_EQ(CMKVTrackControl::SelectSubtitleTrack(file.Parser.get(), index), S_OK);
        // A frame that grows too large is dropped without failing the call, so playing still
        // succeeds.
        ASSERT_TRUE(file.PlayFromFirstCluster());
        // Of the four subtitle blocks, two belong to the other track and one is too large, which
        // leaves one.
        ASSERT_EQ(file.Subtitle()->Frames.size(), 1u);
        EXPECT_EQ(file.Subtitle()->Frames[0].Data, fits);
        EXPECT_EQ(file.Subtitle()->Frames[0].TrackNumber, 3 + index);
    }
}

}  // namespace
}  // namespace QuorTest
