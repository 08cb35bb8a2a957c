// Track entries and codec identification: which TrackEntry elements become a
// record, every field of the record, and the order of the track list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "DemuxTestFile.h"

namespace QuorTest {
namespace {

// The smallest file the track tests need: an Info with a scale of one millisecond, the entries
// under test in the order given, and one Cluster.
Bytes FileWithTracks(const std::vector<TrackEntryFields>& entries) {
    InfoFields info;
    info.TimecodeScale = 1000000;
    return SegmentFile({InfoElement(info), TracksElement(entries), OneBlockCluster(0)});
}

// Opens the file at once and hands back the whole opened state on the heap. Keep it while reading
// records, since some of them hold pointers to data outside the record.
std::unique_ptr<OpenedFile> OpenTracks(const std::vector<TrackEntryFields>& entries) {
    return std::make_unique<OpenedFile>(FileWithTracks(entries));
}

// A record as the demultiplexer hands it out: zero-filled, then the fields set.
TrackInfo ZeroRecord(int32_t kind, int32_t trackNumber, int32_t codec) {
    TrackInfo record;
    // Clears the padding between fields as well as the fields themselves. ExpectSameRecord
    // compares raw bytes, so leftover stack contents in a gap would show up as a difference.
    std::memset(&record, 0, sizeof record);
    record.Kind = kind;
    record.TrackNumber = trackNumber;
    record.Codec = codec;
    return record;
}

// Compares whole records, so a field the kind does not set must read 0.
void ExpectSameRecord(const TrackInfo& actual, const TrackInfo& expected) {
    // Since the bytes are compared, a pointer field matches only if it holds the same address.
    // Tests of records with pointers check the data behind the pointer first and then copy the
    // pointer into the expected record.
    const auto* actualBytes = reinterpret_cast<const uint8_t*>(&actual);
    const auto* expectedBytes = reinterpret_cast<const uint8_t*>(&expected);
    for (size_t offset = 0; offset < sizeof(TrackInfo); ++offset) {
        if (actualBytes[offset] != expectedBytes[offset]) {
            // The braces turn the bytes into integers, which print as numbers; a uint8_t would be
            // written to the stream as a character. The offset has to be looked up in the layout
            // of TrackInfo to find the field.
            ADD_FAILURE() << "records differ first at byte " << offset << ": "
                          << int{actualBytes[offset]} << " instead of " << int{expectedBytes[offset]};
            // Stops at the first difference, as one wrong field would otherwise report a failure
            // for each of its bytes.
            return;
        }
    }
}

// Copies without a bounds check, so the source must fit the array in the record it is given.
void CopyInto(uint8_t* destination, const Bytes& source) {
    std::memcpy(destination, source.data(), source.size());
}

// ------------------------------------------------------------------ the list

TEST(TrackEntryTest, TrackListKeepsFileOrderWithTheNewestAtTheHead) {
    // The file order is 3, 1, 2. ItemAt counts in that order, while the links run the other way,
    // from the newest entry: Head is 2, then 1, then 3. ItemAt(0) is therefore the last node of
    // the chain.
    const auto opened = OpenTracks({SubtitleTrack(3), VideoTrack(1), AudioTrack(2)});
    ASSERT_EQ(opened->Tracks.Count, 3);
    EXPECT_EQ(opened->Tracks.ItemAt(0)->Kind, MKV_TRACK_SUBTITLE);
    EXPECT_EQ(opened->Tracks.ItemAt(1)->Kind, MKV_TRACK_VIDEO);
    EXPECT_EQ(opened->Tracks.ItemAt(2)->Kind, MKV_TRACK_AUDIO);
    // The list is read by walking from Head, so check the links themselves too.
    const ItemListNode<TrackInfo>* node = opened->Tracks.Head;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Item->TrackNumber, 2);
    ASSERT_NE(node->Next, nullptr);
    EXPECT_EQ(node->Next->Item->TrackNumber, 1);
    ASSERT_NE(node->Next->Next, nullptr);
    EXPECT_EQ(node->Next->Next->Item->TrackNumber, 3);
    // The chain has to end after the third node; code that walks from Head has nothing but this
    // null to stop it.
    EXPECT_EQ(node->Next->Next->Next, nullptr);
}

// An entry that must not become a track record, with the name shown when it does. The entries used
// are all numbered 5, so they cannot be confused with their neighbours 1 and 9.
struct LeftOutCase {
    const char* Name;
    TrackEntryFields Entry;
};

// Takes a pointer to the member to clear and works on a copy of the entry. It fits only fields
// that are optional integers; the CodecID and the Video and Audio masters have other types and are
// reset one by one in MissingChildEntries.
TrackEntryFields Without(TrackEntryFields entry, std::optional<uint64_t> TrackEntryFields::*field) {
    entry.*field = std::nullopt;
    return entry;
}

// Passing nullopt removes the TrackType element, which is a different case from storing the value
// 0.
TrackEntryFields WithType(TrackEntryFields entry, std::optional<uint64_t> trackType) {
    entry.TrackType = trackType;
    return entry;
}

// A WAVEFORMATEX of 2 channels at 44.1 kHz with `tag`, its cbSize (the
// extra bytes' count unless stated), then the extra bytes.
Bytes WaveFormat(uint16_t tag, const Bytes& extra, std::optional<uint16_t> extraSize = std::nullopt) {
    // Stating another size than the extra bytes have makes a structure whose cbSize is untrue, as
    // in the case that claims 32 bytes and holds 31.
    const uint16_t cbSize = extraSize.value_or(static_cast<uint16_t>(extra.size()));
    // The fields are little-endian, so 0x44, 0xAC is 0xAC44, or 44100. Together they take 2 + 2 +
    // 4 + 4 + 2 + 2 + 2 = 18 bytes, the least that an A_MS/ACM track must have.
    Bytes format{static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),  // wFormatTag
                 0x02, 0x00,                                                  // nChannels
                 0x44, 0xAC, 0x00, 0x00,                                      // nSamplesPerSec
                 0x80, 0x3E, 0x00, 0x00,                                      // nAvgBytesPerSec
                 0x00, 0x04,                                                  // nBlockAlign
                 0x04, 0x00,                                                  // wBitsPerSample
                 static_cast<uint8_t>(cbSize), static_cast<uint8_t>(cbSize >> 8)};
    format.insert(format.end(), extra.begin(), extra.end());
    return format;
}

// Sets the CodecPrivate on a copy. An empty `codecPrivate` still makes the field present, which
// differs from an entry whose CodecPrivate was never set.
TrackEntryFields WithPrivate(TrackEntryFields entry, const Bytes& codecPrivate) {
    entry.CodecPrivate = codecPrivate;
    return entry;
}

// Entries of track 5 that lack one required child.
struct MissingChildren {
    // The three members start out as complete, usable entries. Each loses its one child in
    // MissingChildEntries, so a default-constructed object of this type has nothing missing yet.
    TrackEntryFields VideoWithoutVideo = VideoTrack(5);
    TrackEntryFields AudioWithoutAudio = AudioTrack(5);
    TrackEntryFields WithoutCodecId = AudioTrack(5);
};

MissingChildren MissingChildEntries() {
    MissingChildren missing;
    // Removes the whole master, not its children. An Audio master without children is a different
    // case, for which the record takes Matroska's default values.
    missing.VideoWithoutVideo.Video.reset();
    missing.AudioWithoutAudio.Audio.reset();
    missing.WithoutCodecId.CodecId.reset();
    return missing;
}

// Each unusable entry is put between two usable ones, which must close up.
void ExpectLeftOut(const LeftOutCase& testCase) {
    SCOPED_TRACE(testCase.Name);
    const auto opened = OpenTracks({VideoTrack(1), testCase.Entry, AudioTrack(9)});
    // An unusable entry must not stop the file from opening; the other tracks remain playable.
    EXPECT_TRUE(opened->Opened);
    // A fatal failure returns from this helper only, so the calling loop still runs its other
    // cases. Finding 1 and 9 at indexes 0 and 1 shows that the dropped entry leaves no gap.
    ASSERT_EQ(opened->Tracks.Count, 2);
    EXPECT_EQ(opened->Tracks.ItemAt(0)->TrackNumber, 1);
    EXPECT_EQ(opened->Tracks.ItemAt(1)->TrackNumber, 9);
}

// Each entry starts from a usable one and differs in a single respect, so that alone can be the
// cause of its being left out.
TEST(TrackEntryTest, EntriesOfOtherTypesOrWithoutRequiredChildrenAreLeftOut) {
    const MissingChildren missing = MissingChildEntries();
    const LeftOutCase cases[] = {
        {"complex track", WithType(VideoTrack(5), kTrackTypeComplex)},
        {"TrackType 0", WithType(VideoTrack(5), 0)},
        {"no TrackType", WithType(VideoTrack(5), std::nullopt)},
        {"no TrackNumber", Without(AudioTrack(5), &TrackEntryFields::TrackNumber)},
        {"no CodecID", missing.WithoutCodecId},
        {"video without a Video master", missing.VideoWithoutVideo},
        {"audio without an Audio master", missing.AudioWithoutAudio},
    };
    for (const LeftOutCase& testCase : cases) ExpectLeftOut(testCase);
}

// CodecIDs are compared whole and with their case: a suffix, a trailing space or lower case makes
// them unknown. AAC is looser, as its ID may go on after "A_AAC", but it must still begin with it.
// A known ID on a track of another type is refused too, which the last cases and the WebVTT,
// Theora and HEVC ones check.
TEST(TrackEntryTest, CodecIdsOutsideTheTableOrOfAnotherKindAreLeftOut) {
    const LeftOutCase cases[] = {
        {"A_AC3/BSID9", AudioTrack(5, "A_AC3/BSID9")},
        {"A_DTS/EXPRESS", AudioTrack(5, "A_DTS/EXPRESS")},
        {"A_PCM/INT/LIT in lower case", AudioTrack(5, "a_pcm/int/lit")},
        {"A_OPUS/EXPERIMENTAL", AudioTrack(5, "A_OPUS/EXPERIMENTAL")},
        {"A_MLP", AudioTrack(5, "A_MLP")},
        {"S_DVBSUB", SubtitleTrack(5, "S_DVBSUB")},
        {"S_KATE", SubtitleTrack(5, "S_KATE")},
        {"V_REAL/RV40", VideoTrack(5, "V_REAL/RV40")},
        {"A_REAL/COOK", AudioTrack(5, "A_REAL/COOK")},
        {"WebVTT CodecID on a video track", VideoTrack(5, "D_WEBVTT/SUBTITLES")},
        {"Theora CodecID on an audio track", AudioTrack(5, "V_THEORA")},
        {"HEVC CodecID on an audio track", AudioTrack(5, "V_MPEGH/ISO/HEVC")},
        {"A_MPEG/L3 in lower case", AudioTrack(5, "a_mpeg/l3")},
        {"A_AAC not at the start", AudioTrack(5, "X_A_AAC")},
        {"a_aac in lower case", AudioTrack(5, "a_aac")},
        {"V_MPEG4/ISO/SP", VideoTrack(5, "V_MPEG4/ISO/SP")},
        {"V_MPEG2 with a trailing space", VideoTrack(5, "V_MPEG2 ")},
        {"V_MPEG", VideoTrack(5, "V_MPEG")},
        {"S_VOBSUB/ZLIB", SubtitleTrack(5, "S_VOBSUB/ZLIB")},
        {"empty CodecID", VideoTrack(5, "")},
        {"video CodecID on an audio track", AudioTrack(5, "V_MPEG2")},
        {"audio CodecID on a video track", VideoTrack(5, "A_AC3")},
        {"AAC CodecID on a video track", VideoTrack(5, "A_AAC")},
        {"subtitle CodecID on an audio track", AudioTrack(5, "S_TEXT/UTF8")},
        {"video CodecID on a subtitle track", SubtitleTrack(5, "V_MPEG1")},
    };
    for (const LeftOutCase& testCase : cases) ExpectLeftOut(testCase);
}

// ---------------------------------------------------------------- codec table

struct CodecCase {
    const char* CodecId;
    // The value written to the file's TrackType element, which also picks the helper that builds
    // the entry. Kind below is the constant that the finished record must hold.
    uint64_t TrackType;
    int32_t Kind;
    int32_t Codec;
    int32_t SubType;  // audio and WebVTT codecs with a SubType field; ignored otherwise
};

// Opens one file per CodecID and checks the kind, the codec and, where there is one, the SubType.
// HEVC and A_MS/ACM are missing from the table because they cannot be used without their
// CodecPrivate; they have tests of their own.
TEST(TrackEntryTest, MapsEveryKnownCodecId) {
    // For MPEG audio the SubType is the layer minus one, so L3 gives 2. For AAC it is 1 for MAIN,
    // 2 for LC, 3 for SSR, 4 for LTP and 5 for SBR, and 2 when the ID names no profile, as with
    // plain "A_AAC" or "A_AACX". For PCM and WebVTT it tells the variants of one codec apart.
    const CodecCase cases[] = {
        {"V_MPEG1", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_MPEG1, 0},
        {"V_MPEG2", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_MPEG2, 0},
        {"V_MPEG4/ISO/ASP", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_MPEG4_ASP, 0},
        {"V_MPEG4/ISO/AVC", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_AVC, 0},
        {"V_MS/VFW/FOURCC", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_VFW, 0},
        {"A_MPEG/L1", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_MPEG_AUDIO, 0},
        {"A_MPEG/L2", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_MPEG_AUDIO, 1},
        {"A_MPEG/L3", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_MPEG_AUDIO, 2},
        {"A_AC3", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AC3, 0},
        {"A_DTS", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_DTS, 0},
        {"A_AAC", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 2},
        {"A_AAC/MPEG2/MAIN", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 1},
        {"A_AAC/MPEG4/LC", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 2},
        {"A_AAC/MPEG2/SSR", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 3},
        {"A_AAC/MPEG4/LTP", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 4},
        {"A_AAC/MPEG4/SBR", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 5},
        // The profiles are searched in a fixed order, so LC wins over SBR and MAIN over both.
        {"A_AAC/MPEG4/LC/SBR", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 2},
        {"A_AAC/MPEG4/MAIN/SBR", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 1},
        {"A_AACX", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_AAC, 2},
        {"A_VORBIS", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_VORBIS, 0},
        {"S_TEXT/ASCII", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_ASCII, 0},
        {"S_TEXT/UTF8", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_UTF8, 0},
        {"S_TEXT/SSA", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_SSA, 0},
        {"S_TEXT/ASS", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_ASS, 0},
        {"S_TEXT/USF", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_USF, 0},
        // The codecs added since; HEVC needs its record (below).
        {"V_AV1", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_AV1, 0},
        {"V_VP9", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_VP9, 0},
        {"V_VP8", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_VP8, 0},
        {"A_OPUS", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_OPUS, 0},
        {"A_FLAC", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_FLAC, 0},
        {"A_EAC3", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_EAC3, 0},
        {"A_PCM/INT/LIT", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_PCM, kPcmIntegerLittleEndian},
        {"A_PCM/INT/BIG", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_PCM, kPcmIntegerBigEndian},
        {"A_PCM/FLOAT/IEEE", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_PCM, kPcmFloat},
        // The codecs Windows' own Matroska source plays; A_MS/ACM needs its
        // WAVEFORMATEX (below).
        {"V_THEORA", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_THEORA, 0},
        {"V_MJPEG", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_MJPEG, 0},
        {"V_MPEG4/MS/V3", kTrackTypeVideo, MKV_TRACK_VIDEO, MKV_CODEC_MSMPEG4V3, 0},
        {"A_TRUEHD", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_TRUEHD, 0},
        {"A_ALAC", kTrackTypeAudio, MKV_TRACK_AUDIO, MKV_CODEC_ALAC, 0},
        {"S_HDMV/PGS", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_PGS, 0},
        {"S_VOBSUB", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_VOBSUB, 0},
        {"S_TEXT/WEBVTT", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_WEBVTT, kWebVttMatroska},
        {"D_WEBVTT/SUBTITLES", kTrackTypeSubtitle, MKV_TRACK_SUBTITLE, MKV_CODEC_WEBVTT, kWebVttWebM},
    };
    for (const CodecCase& testCase : cases) {
        SCOPED_TRACE(testCase.CodecId);
        // All entries use track number 4; the type chosen here decides which masters the entry
        // gets, so that it is not left out for a missing one.
        TrackEntryFields entry = testCase.TrackType == kTrackTypeVideo   ? VideoTrack(4, testCase.CodecId)
                                 : testCase.TrackType == kTrackTypeAudio ? AudioTrack(4, testCase.CodecId)
                                                                         : SubtitleTrack(4, testCase.CodecId);
        const auto opened = OpenTracks({entry});
        ASSERT_EQ(opened->Tracks.Count, 1);
        const TrackInfo& record = *opened->Tracks.ItemAt(0);
        EXPECT_EQ(record.Kind, testCase.Kind);
        EXPECT_EQ(record.TrackNumber, 4);
        EXPECT_EQ(record.Codec, testCase.Codec);
        // Vorbis is excepted because no SubType is stated for it; its record is compared as a
        // whole in the test of its headers.
        if (testCase.Kind == MKV_TRACK_AUDIO && testCase.Codec != MKV_CODEC_VORBIS) {
            EXPECT_EQ(record.Audio.SubType, testCase.SubType);
        }
        // Here no codec is excepted: the subtitle formats other than WebVTT must report a SubType
        // of 0.
        if (testCase.Kind == MKV_TRACK_SUBTITLE) {
            EXPECT_EQ(record.Subtitle.SubType, testCase.SubType);
        }
    }
}

TEST(TrackEntryTest, TheLaterOfTwoCodecIdsIsTheOneTaken) {
    TrackEntryFields entry = VideoTrack(1, "V_UNKNOWN");
    // The extra child comes after the entry's regular CodecID. If the first one counted, the track
    // would be left out as unknown; since the later one replaces it, the track is MPEG-1.
    entry.ExtraChildren.push_back(StringElement(MatroskaId::kCodecId, "V_MPEG1"));
    const auto opened = OpenTracks({entry});
    ASSERT_EQ(opened->Tracks.Count, 1);
    EXPECT_EQ(opened->Tracks.ItemAt(0)->Codec, MKV_CODEC_MPEG1);
}

// The record reports what the file states, so an absent flag reads 0. The value 257 has 1 as its
// low byte: it would pass if it were cut to the record's eight bits before the comparison with 1.
TEST(TrackEntryTest, IsDefaultOnlyForFlagDefaultOne) {
    const struct {
        const char* Name;
        std::optional<uint64_t> FlagDefault;
        uint8_t IsDefault;
    } cases[] = {
        {"absent, although Matroska's default is 1", std::nullopt, 0},
        {"0", 0, 0},
        {"1", 1, 1},
        {"2", 2, 0},
        {"257 is not 1", 257, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        std::vector<TrackEntryFields> entries{VideoTrack(1), AudioTrack(2), SubtitleTrack(3)};
        // All three kinds get the same flag, since IsDefault lies in the part of the record that
        // they share.
        for (TrackEntryFields& entry : entries) entry.FlagDefault = testCase.FlagDefault;
        const auto opened = OpenTracks(entries);
        ASSERT_EQ(opened->Tracks.Count, 3);
        for (int32_t index = 0; index < 3; ++index) {
            EXPECT_EQ(opened->Tracks.ItemAt(index)->IsDefault, testCase.IsDefault) << "track " << index;
        }
    }
}

// ---------------------------------------------------------------------- video

TEST(TrackEntryTest, VideoRecordHoldsDimensionsDurationAndPrivateData) {
    // The track number needs 33 bits. The record keeps the low 32, so 0x100000007 becomes 7 in the
    // expected record below.
    TrackEntryFields entry = VideoTrack(0x100000007ull, "V_MS/VFW/FOURCC");
    // In nanoseconds: 40000000 is 40 ms, or 25 frames a second, and is passed on unchanged.
    entry.DefaultDuration = 40000000;
    entry.Video = VideoFields{1920, 1080, 1440, 1080, {}};
    // A later PixelHeight overrides the first.
    entry.Video->ExtraChildren.push_back(UnsignedElement(MatroskaId::kPixelHeight, 1088));
    // The content does not matter to this test; the 40 bytes only have to arrive unchanged in the
    // record's own array.
    const Bytes bitmapInfo(40, 0x28);
    entry.CodecPrivate = bitmapInfo;
    entry.Language = "eng";  // not a video child: ignored
    const auto opened = OpenTracks({entry});
    ASSERT_EQ(opened->Tracks.Count, 1);

    // Every field not set from here on must be 0 in the real record as well, including what an
    // audio or subtitle track would fill.
    TrackInfo expected = ZeroRecord(MKV_TRACK_VIDEO, 7, MKV_CODEC_VFW);
    expected.Video.Width = 1920;
    expected.Video.Height = 1088;
    expected.Video.DisplayWidth = 1440;
    expected.Video.DisplayHeight = 1080;
    // Tells a display size that the file states from one derived from the pixel size. It is 1 here
    // because the Video master holds both display values; the HEVC test, where they are absent,
    // expects 0.
    expected.Video.Picture.DisplaySizeStored = 1;
    expected.Video.DefaultDuration = 40000000;
    expected.Video.PrivateSize = static_cast<int32_t>(bitmapInfo.size());
    CopyInto(expected.Video.PrivateData, bitmapInfo);
    ExpectSameRecord(*opened->Tracks.ItemAt(0), expected);
}

TEST(TrackEntryTest, VideoWithoutDefaultDurationReportsThirtyFramesPerThousandAndOneSeconds) {
    const auto opened = OpenTracks({VideoTrack(1)});
    ASSERT_EQ(opened->Tracks.Count, 1);
    TrackInfo expected = ZeroRecord(MKV_TRACK_VIDEO, 1, MKV_CODEC_MPEG2);
    // One frame at 30000/1001 frames a second lasts 1001/30000 s, or 33366666.67 ns, cut to whole
    // nanoseconds. The sizes stay 0 in the expected record.
    expected.Video.DefaultDuration = 33366666;
    ExpectSameRecord(*opened->Tracks.ItemAt(0), expected);
}

TEST(TrackEntryTest, AvcConfigurationIsSplitIntoParameterSets) {
    TrackEntryFields entry = VideoTrack(1, "V_MPEG4/ISO/AVC");
    // After the version come profile 0x64 (100), a compatibility byte and level 0x1F (31). The low
    // two bits of 0xFF are 3, for NAL lengths of 3 + 1 = 4 bytes, and the low five of 0xE1
    // announce one sequence set. That set has length 4; then follow the count of one picture set
    // and its length 2.
    entry.CodecPrivate = Bytes{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x04, 0x67,
                               0x64, 0x00, 0x1F, 0x01, 0x00, 0x02, 0x68, 0xEE};
    const auto opened = OpenTracks({entry});
    ASSERT_EQ(opened->Tracks.Count, 1);
    TrackInfo expected = ZeroRecord(MKV_TRACK_VIDEO, 1, MKV_CODEC_AVC);
    expected.Video.AvcProfile = 100;
    expected.Video.AvcLevel = 31;
    expected.Video.NalLengthSize = 4;
    expected.Video.DefaultDuration = 33366666;
    // The sizes count each set's 2-byte length with it: 2 + 4 = 6 for the sequence set and 2 + 2 =
    // 4 for the picture set. The header and the two count bytes are not copied.
    expected.Video.PrivateSize = 6;
    CopyInto(expected.Video.PrivateData, {0x00, 0x04, 0x67, 0x64, 0x00, 0x1F});
    expected.Video.PpsSize = 4;
    CopyInto(expected.Video.PpsData, {0x00, 0x02, 0x68, 0xEE});
    ExpectSameRecord(*opened->Tracks.ItemAt(0), expected);
}

// An AVC configuration record with the given parameter sets, each written
// with its 2-byte length.
Bytes AvcConfiguration(uint8_t lengthSizeByte, const std::vector<Bytes>& sequenceSets,
                       const std::vector<Bytes>& pictureSets) {
    // The number of sequence sets shares its byte with three reserved bits that are set, hence
    // 0xE0, and has room for at most 31. The number of picture sets, added further down, has a
    // byte to itself.
    Bytes record{0x01, 0x4D, 0x40, 0x28, lengthSizeByte, static_cast<uint8_t>(0xE0 | sequenceSets.size())};
    for (const Bytes& set : sequenceSets) {
        // The length is written high byte first: a set of 300 bytes gets 0x01, 0x2C.
        record.push_back(static_cast<uint8_t>(set.size() >> 8));
        record.push_back(static_cast<uint8_t>(set.size() & 0xFF));
        Append(record, set);
    }
    record.push_back(static_cast<uint8_t>(pictureSets.size()));
    for (const Bytes& set : pictureSets) {
        record.push_back(static_cast<uint8_t>(set.size() >> 8));
        record.push_back(static_cast<uint8_t>(set.size() & 0xFF));
        Append(record, set);
    }
    return record;
}

// The two capacities include the 2-byte lengths. One sequence set of 254 bytes fills its 256
// exactly, and picture sets of 200 and 64 bytes take 202 + 66 = 268. The sizes just above are in
// the test of private data that does not fit.
TEST(TrackEntryTest, AvcSetsAreCopiedWithTheirLengthsUpToTheCapacity) {
    const struct {
        const char* Name;
        uint8_t LengthSizeByte;
        std::vector<Bytes> SequenceSets;
        std::vector<Bytes> PictureSets;
        int32_t NalLengthSize;
    } cases[] = {
        {"one-byte NAL lengths, two sets of each", 0xFC, {Bytes(10, 0x67), Bytes(3, 0x27)},
         {Bytes(4, 0x68), Bytes(1, 0x28)}, 1},
        {"two-byte NAL lengths", 0xFD, {Bytes(10, 0x67)}, {Bytes(4, 0x68)}, 2},
        {"three-byte NAL lengths", 0xFE, {Bytes(10, 0x67)}, {Bytes(4, 0x68)}, 3},
        {"sequence sets filling exactly 256 bytes", 0xFF, {Bytes(254, 0x67)}, {Bytes(4, 0x68)}, 4},
        {"picture sets filling exactly 268 bytes", 0xFF, {Bytes(10, 0x67)}, {Bytes(200, 0x68), Bytes(64, 0x28)}, 4},
        {"no picture sets", 0xFF, {Bytes(10, 0x67)}, {}, 4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields entry = VideoTrack(1, "V_MPEG4/ISO/AVC");
        entry.CodecPrivate = AvcConfiguration(testCase.LengthSizeByte, testCase.SequenceSets, testCase.PictureSets);
        const auto opened = OpenTracks({entry});
        ASSERT_EQ(opened->Tracks.Count, 1);
        const VideoTrackInfo& video = opened->Tracks.ItemAt(0)->Video;
        EXPECT_EQ(video.AvcProfile, 0x4D);
        EXPECT_EQ(video.AvcLevel, 0x28);
        EXPECT_EQ(video.NalLengthSize, testCase.NalLengthSize);
        // The expected bytes are put together again from the sets rather than cut out of the
        // record, so they do not depend on where the record places them.
        Bytes sequence, picture;
        for (const Bytes& set : testCase.SequenceSets) {
            Append(sequence, {static_cast<uint8_t>(set.size() >> 8), static_cast<uint8_t>(set.size())});
            Append(sequence, set);
        }
        for (const Bytes& set : testCase.PictureSets) {
            Append(picture, {static_cast<uint8_t>(set.size() >> 8), static_cast<uint8_t>(set.size())});
            Append(picture, set);
        }
        // The size has to be right before the next check uses it as the end of the range to read.
        ASSERT_EQ(video.PrivateSize, static_cast<int32_t>(sequence.size()));
        EXPECT_EQ(Bytes(video.PrivateData, video.PrivateData + video.PrivateSize), sequence);
        ASSERT_EQ(video.PpsSize, static_cast<int32_t>(picture.size()));
        EXPECT_EQ(Bytes(video.PpsData, video.PpsData + video.PpsSize), picture);
    }
}

// 536 bytes is the most the record's array takes for codecs without a layout of their own; one
// byte more leaves the track out, as the next test shows.
TEST(TrackEntryTest, OtherVideoPrivateDataFillsUpTo536Bytes) {
    Bytes codecPrivate(kVideoPrivateCapacity);
    // The bytes count up and start again after 255, so a copy that begins at the wrong offset or
    // repeats one byte is noticed.
    for (size_t index = 0; index < codecPrivate.size(); ++index) codecPrivate[index] = static_cast<uint8_t>(index);
    const auto opened = OpenTracks({WithPrivate(VideoTrack(1, "V_MPEG4/ISO/ASP"), codecPrivate)});
    ASSERT_EQ(opened->Tracks.Count, 1);
    const VideoTrackInfo& video = opened->Tracks.ItemAt(0)->Video;
    ASSERT_EQ(video.PrivateSize, kVideoPrivateCapacity);
    EXPECT_EQ(Bytes(video.PrivateData, video.PrivateData + video.PrivateSize), codecPrivate);
}

// Vorbis CodecPrivate: packet count minus one, Xiph lace sizes of the first
// two headers, then the three headers.
Bytes VorbisPrivate(const Bytes& identification, const Bytes& comment, const Bytes& setup) {
    // With Xiph lacing only the first two sizes are written; the setup header is whatever remains.
    // A size is a run of 255s and a last smaller byte, so 300 is written as 255, 45.
    return Concat({ClusterBuilder::LaceHeader(Lacing::Xiph, {identification, comment, setup}), identification,
                   comment, setup});
}

// Covers data that is too large for the record and data that ends before its own lengths say. Both
// must drop just the one track, without anything being read or written past its end.
TEST(TrackEntryTest, PrivateDataThatDoesNotFitOrFallsShortLeavesTheTrackOut) {
    const Bytes minimalSequenceSet(10, 0x67);
    const Bytes minimalPictureSet(4, 0x68);
    // Twenty-five bytes that the cuts below refer to: a header of 6, the sequence set with its
    // length at 6 to 17, the picture set count at 18, then the picture set with its length.
    const Bytes validAvc = AvcConfiguration(0xFF, {minimalSequenceSet}, {minimalPictureSet});
    // The first sizes go just over the limits: 255 + 2 = 257, 202 + 62 = 264 and 267 + 2 = 269.
    // Cutting the valid record after 7 bytes splits the first length, after 12 leaves four of the
    // set's ten bytes, and after 18 loses the picture set count. For Vorbis, 0xFF, 0x10 means 255
    // + 16 = 271 bytes where only two are left.
    const LeftOutCase cases[] = {
        {"AVC sequence sets of 257 bytes",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), AvcConfiguration(0xFF, {Bytes(255, 0x67)}, {minimalPictureSet}))},
        {"AVC sequence sets over 256 bytes in several sets",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"),
                     AvcConfiguration(0xFF, {Bytes(200, 0x67), Bytes(60, 0x27)}, {minimalPictureSet}))},
        {"AVC picture sets of 269 bytes",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), AvcConfiguration(0xFF, {minimalSequenceSet}, {Bytes(267, 0x68)}))},
        {"other video CodecPrivate of 537 bytes", WithPrivate(VideoTrack(5, "V_MPEG2"), Bytes(kVideoPrivateCapacity + 1, 1))},
        {"AAC CodecPrivate of 569 bytes", WithPrivate(AudioTrack(5, "A_AAC"), Bytes(kAudioPrivateCapacity + 1, 1))},
        {"AVC record cut inside its header", WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), {0x01, 0x64, 0x00, 0x1F})},
        {"AVC record empty", WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), {})},
        {"AVC record cut before a set's length",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), Bytes(validAvc.begin(), validAvc.begin() + 7))},
        {"AVC sequence set shorter than its length",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), Bytes(validAvc.begin(), validAvc.begin() + 12))},
        {"AVC record cut before the picture set count",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), Bytes(validAvc.begin(), validAvc.begin() + 18))},
        {"AVC picture set shorter than its length",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), Bytes(validAvc.begin(), validAvc.end() - 1))},
        {"AVC record announcing more sequence sets than it holds",
         WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"),
                     [&] { Bytes record = validAvc; record[5] = 0xE3; return record; }())},
        {"Vorbis lace sizes larger than the CodecPrivate",
         WithPrivate(AudioTrack(5, "A_VORBIS"), {0x02, 0xFF, 0x10, 0x01, 0x02, 0x03})},
        {"Vorbis lace bytes running off the end", WithPrivate(AudioTrack(5, "A_VORBIS"), {0x02, 0xFF, 0xFF})},
        {"Vorbis CodecPrivate of the count byte alone", WithPrivate(AudioTrack(5, "A_VORBIS"), {0x02})},
        {"Vorbis CodecPrivate empty", WithPrivate(AudioTrack(5, "A_VORBIS"), {})},
        {"Vorbis setup header missing",
         WithPrivate(AudioTrack(5, "A_VORBIS"),
                     [] { Bytes headers = VorbisPrivate(Bytes(30, 1), Bytes(20, 3), {}); headers.pop_back(); return headers; }())},
    };
    // Some of these entries fail for size and some for structure. Only their absence is checked
    // here; the test of descriptions checks which reason is given.
    for (const LeftOutCase& testCase : cases) ExpectLeftOut(testCase);
}

// ---------------------------------------------------------------------- audio

TEST(TrackEntryTest, AacRecordMatchesTheWorkedExample) {
    // The CodecID names both LC and SBR. LC is looked for first, so the SubType is 2.
    TrackEntryFields entry = AudioTrack(2, "A_AAC/MPEG4/LC/SBR");
    entry.FlagDefault = 1;
    const Bytes audioSpecificConfig{0x13, 0x10, 0x56, 0xE5, 0x98};
    entry.CodecPrivate = audioSpecificConfig;
    // The record takes the rate and channels from the Audio master as they stand. BitDepth is
    // absent and has no default, so the expected record leaves it 0.
    entry.Audio = AudioFields{FloatValue{24000.0, 8}, 2, std::nullopt, {}};
    entry.DefaultDuration = 21333333;  // audio records have no place for it
    const auto opened = OpenTracks({entry});
    ASSERT_EQ(opened->Tracks.Count, 1);
    TrackInfo expected = ZeroRecord(MKV_TRACK_AUDIO, 2, MKV_CODEC_AAC);
    expected.IsDefault = 1;
    expected.Audio.Channels = 2;
    expected.Audio.SamplingRate = 24000;
    expected.Audio.SubType = 2;
    // AAC's CodecPrivate is copied into the record's own array, unlike that of Opus or FLAC, which
    // is reached through ExtraData.
    expected.Audio.PrivateSize = 5;
    CopyInto(expected.Audio.PrivateData, audioSpecificConfig);
    ExpectSameRecord(*opened->Tracks.ItemAt(0), expected);
}

TEST(TrackEntryTest, AacPrivateDataFillsUpTo568Bytes) {
    // Exactly the capacity of 568 bytes, which must still be accepted; the case with 569 is among
    // the entries left out.
    const Bytes codecPrivate(kAudioPrivateCapacity, 0x12);
    const auto opened = OpenTracks({WithPrivate(AudioTrack(1, "A_AAC"), codecPrivate)});
    ASSERT_EQ(opened->Tracks.Count, 1);
    const AudioTrackInfo& audio = opened->Tracks.ItemAt(0)->Audio;
    ASSERT_EQ(audio.PrivateSize, kAudioPrivateCapacity);
    EXPECT_EQ(Bytes(audio.PrivateData, audio.PrivateData + audio.PrivateSize), codecPrivate);
}

// Checks how the stored values are turned into the record's: the rate is rounded to single
// precision and then cut to an integer, absent values get Matroska's defaults, and the language is
// cut to four bytes.
TEST(TrackEntryTest, AudioFieldsFromTheAudioMasterAndLanguage) {
    const struct {
        const char* Name;
        AudioFields Audio;
        std::optional<std::string> Language;
        int32_t SamplingRate;
        int32_t Channels;
        int32_t BitDepth;
        // Exactly four bytes with no room for a terminator after a four-letter language. Code that
        // reads the field has to stop after four bytes by itself.
        char Language4[4];
    } cases[] = {
        {"44100 Hz, 16 bits, eng", {FloatValue{44100.0, 8}, 2, 16, {}}, std::string("eng"), 44100, 2, 16, {'e', 'n', 'g', 0}},
        {"22050.9 Hz is truncated", {FloatValue{22050.9, 8}, 1, std::nullopt, {}}, std::nullopt, 22050, 1, 0, {0, 0, 0, 0}},
        {"4-byte float", {FloatValue{48000.0, 4}, 6, 24, {}}, std::string("ger"), 48000, 6, 24, {'g', 'e', 'r', 0}},
        // 16777217 has no single-precision form; it rounds to 16777216 before truncation.
        {"rounded to single precision first", {FloatValue{16777217.0, 8}, 2, std::nullopt, {}}, std::nullopt, 16777216, 2, 0, {0, 0, 0, 0}},
        // Matroska's defaults: one channel at 8000 Hz; BitDepth has none.
        {"no Audio children", {std::nullopt, std::nullopt, std::nullopt, {}}, std::nullopt, 8000, 1, 0, {0, 0, 0, 0}},
        {"Channels absent, as mkvmerge writes mono", {FloatValue{44100.0, 8}, std::nullopt, 16, {}}, std::nullopt, 44100, 1, 16, {0, 0, 0, 0}},
        {"SamplingFrequency absent", {std::nullopt, 2, std::nullopt, {}}, std::nullopt, 8000, 2, 0, {0, 0, 0, 0}},
        {"Channels 0 as stored", {FloatValue{48000.0, 8}, 0, std::nullopt, {}}, std::nullopt, 48000, 0, 0, {0, 0, 0, 0}},
        {"a four-letter language has no terminator", {}, std::string("engl"), 8000, 1, 0, {'e', 'n', 'g', 'l'}},
        {"a longer language is cut to four", {}, std::string("english"), 8000, 1, 0, {'e', 'n', 'g', 'l'}},
        {"a one-letter language", {}, std::string("x"), 8000, 1, 0, {'x', 0, 0, 0}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // MPEG layer 2 is used because its record has no private data, so the comparison covers
        // the Audio master's fields, the language and little else. Its SubType is the layer minus
        // one, or 1.
        TrackEntryFields entry = AudioTrack(3, "A_MPEG/L2");
        entry.Audio = testCase.Audio;
        entry.Language = testCase.Language;
        // Not used for MPEG audio: must not appear in the record.
        entry.CodecPrivate = Bytes{0xAA, 0xBB};
        const auto opened = OpenTracks({entry});
        ASSERT_EQ(opened->Tracks.Count, 1);
        TrackInfo expected = ZeroRecord(MKV_TRACK_AUDIO, 3, MKV_CODEC_MPEG_AUDIO);
        expected.Audio.SubType = 1;
        expected.Audio.SamplingRate = testCase.SamplingRate;
        // The record says when the rate is Matroska's default rather than the file's.
        expected.Audio.SamplingRateAbsent = testCase.Audio.SamplingFrequency.has_value() ? 0 : 1;
        expected.Audio.Channels = testCase.Channels;
        expected.Audio.BitDepth = testCase.BitDepth;
        // Copies all four bytes regardless of zeros. A string copy would write a fifth byte for
        // "engl".
        std::memcpy(expected.Audio.Language, testCase.Language4, sizeof testCase.Language4);
        ExpectSameRecord(*opened->Tracks.ItemAt(0), expected);
    }
}

// The three headers lie one after another in the CodecPrivate, so the record needs only a pointer
// to the first and three sizes. The lengths are chosen so that one size takes a single lace byte
// and the other two.
TEST(TrackEntryTest, VorbisHeadersAreSplitInPlace) {
    Bytes identification(30), comment(300), setup(1000);
    // Each header gets a different step (1, 3 and 7), so headers that were swapped or shifted
    // would not compare equal.
    for (size_t index = 0; index < identification.size(); ++index) identification[index] = static_cast<uint8_t>(index);
    for (size_t index = 0; index < comment.size(); ++index) comment[index] = static_cast<uint8_t>(index * 3);
    for (size_t index = 0; index < setup.size(); ++index) setup[index] = static_cast<uint8_t>(index * 7);
    const Bytes codecPrivate = VorbisPrivate(identification, comment, setup);
    // Checks the helper itself before relying on it: the count byte, one lace byte for 30, two for
    // 300, then the headers, 1334 bytes in all.
    ASSERT_EQ(codecPrivate.size(), 1 + 1 + 2 + 30 + 300 + 1000u);  // 300 takes lace bytes 255 and 45

    const auto opened = OpenTracks({WithPrivate(AudioTrack(2, "A_VORBIS"), codecPrivate)});
    ASSERT_EQ(opened->Tracks.Count, 1);
    const TrackInfo& record = *opened->Tracks.ItemAt(0);
    const AudioTrackInfo& audio = record.Audio;
    EXPECT_EQ(audio.VorbisHeaderSize[0], 30);
    EXPECT_EQ(audio.VorbisHeaderSize[1], 300);
    EXPECT_EQ(audio.VorbisHeaderSize[2], 1000);
    ASSERT_NE(audio.VorbisHeaders, nullptr);
    // 1330 is 30 + 300 + 1000. Reading the three as one range proves that they are contiguous and
    // that the pointer skips the four bytes of count and lace sizes.
    EXPECT_EQ(Bytes(audio.VorbisHeaders, audio.VorbisHeaders + 1330), Concat({identification, comment, setup}));

    // The contents were checked above, so the sizes and the pointer may be copied from the real
    // record. What this comparison adds is that nothing else is set, and that PrivateSize in
    // particular stays 0.
    TrackInfo expected = ZeroRecord(MKV_TRACK_AUDIO, 2, MKV_CODEC_VORBIS);
    expected.Audio.Channels = kDefaultAudioChannels;
    expected.Audio.SamplingRate = kDefaultSamplingRate;
    // The entry states no SamplingFrequency, so the rate is the default and the record has to say
    // so.
    expected.Audio.SamplingRateAbsent = 1;
    std::memcpy(expected.Audio.VorbisHeaderSize, audio.VorbisHeaderSize, sizeof audio.VorbisHeaderSize);
    expected.Audio.VorbisHeaders = audio.VorbisHeaders;
    ExpectSameRecord(record, expected);
}

// ------------------------------------------------------------------- subtitle

TEST(TrackEntryTest, SubtitleNameIsConvertedToUtf16AndCut) {
    // The limit of 255 counts UTF-16 units, not bytes of the UTF-8 text. The character outside the
    // basic plane takes two of them, D83D DE00. The literal for "Français" is split because the
    // hex escape would otherwise go on into the following "a".
    const struct {
        const char* Name;
        std::optional<std::string> TrackName;  // UTF-8
        std::u16string Expected;
    } cases[] = {
        {"ASCII", std::string("English"), u"English"},
        {"accented letters", std::string("Fran\xC3\xA7" "ais"), u"Fran\u00E7ais"},
        {"outside the basic plane takes a surrogate pair", std::string("\xF0\x9F\x98\x80!"), u"\U0001F600!"},
        {"300 characters are cut to 255", std::string(300, 'n'), std::u16string(255, u'n')},
        {"absent", std::nullopt, u""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields entry = SubtitleTrack(3);
        entry.Name = testCase.TrackName;
        const auto opened = OpenTracks({entry});
        ASSERT_EQ(opened->Tracks.Count, 1);
        TrackInfo expected = ZeroRecord(MKV_TRACK_SUBTITLE, 3, MKV_CODEC_TEXT_UTF8);
        // Only the characters are copied. The rest of the array is still 0 in the expected record,
        // so anything left behind the name in the real one is a failure.
        std::copy(testCase.Expected.begin(), testCase.Expected.end(), expected.Subtitle.Name);
        ExpectSameRecord(*opened->Tracks.ItemAt(0), expected);
    }
}

// The record holds a pointer and a size here instead of an array, so the header's length is not
// bound by a capacity in the record.
TEST(TrackEntryTest, SubtitlePrivateDataIsReferencedNotCopied) {
    TrackEntryFields entry = SubtitleTrack(4, "S_TEXT/ASS");
    const std::string header = "[Script Info]\nScriptType: v4.00+\n";
    entry.CodecPrivate = Bytes(header.begin(), header.end());
    entry.Language = "fre";
    // Neither master belongs to a subtitle track.
    entry.Video = VideoFields{640, 480, std::nullopt, std::nullopt, {}};
    entry.Audio = AudioFields{FloatValue{8000.0, 8}, 1, std::nullopt, {}};
    const auto opened = OpenTracks({entry});
    ASSERT_EQ(opened->Tracks.Count, 1);
    const TrackInfo& record = *opened->Tracks.ItemAt(0);
    // Checked before the text is built from it, as a null pointer would crash the test instead of
    // failing it.
    ASSERT_NE(record.Subtitle.PrivateData, nullptr);
    ASSERT_EQ(record.Subtitle.PrivateSize, static_cast<int32_t>(header.size()));
    EXPECT_EQ(std::string(record.Subtitle.PrivateData, record.Subtitle.PrivateData + record.Subtitle.PrivateSize), header);

    TrackInfo expected = ZeroRecord(MKV_TRACK_SUBTITLE, 4, MKV_CODEC_TEXT_ASS);
    // Four bytes take in the terminator of "fre", which the zero-filled record would have there in
    // any case.
    std::memcpy(expected.Subtitle.Language, "fre", 4);
    // The address cannot be known beforehand, so it is taken over after the text behind it was
    // compared. The size is already checked against the header's.
    expected.Subtitle.PrivateData = record.Subtitle.PrivateData;
    expected.Subtitle.PrivateSize = record.Subtitle.PrivateSize;
    ExpectSameRecord(record, expected);
}

// ------------------------------------------------------------ new codecs

// An HEVCDecoderConfigurationRecord, annotated field by field, with three
// arrays: one VPS, one SPS and two PPS units.
Bytes HevcRecord() {
    // The fixed part is 23 bytes. Other tests change it by index: 21 is the byte with the NAL
    // length size, 22 the number of arrays and 25 the low byte of the first array's unit count.
    // With the arrays' 8, 9 and 10 bytes the record has 50, so adding or removing a field here
    // shifts the offsets those tests use.
    return {
        0x01,                          // configurationVersion
        0x22,                          // general_profile_space 0, tier 1, general_profile_idc 2 (Main 10)
        0x20, 0x00, 0x00, 0x00,        // general_profile_compatibility_flags
        0x90, 0x00, 0x00, 0x00, 0x00, 0x00,  // general_constraint_indicator_flags
        0x7B,                          // general_level_idc 123 (level 4.1)
        0xF0, 0x00,                    // reserved, min_spatial_segmentation_idc 0
        0xFC,                          // reserved, parallelismType 0
        0xFD,                          // reserved, chromaFormat 1 (4:2:0)
        0xFA,                          // reserved, bitDepthLumaMinus8 2
        0xFA,                          // reserved, bitDepthChromaMinus8 2
        0x00, 0x00,                    // avgFrameRate
        0x0F,                          // constantFrameRate 0, numTemporalLayers 1, nested 1, lengthSizeMinusOne 3
        0x03,                          // numOfArrays
        0xA0, 0x00, 0x01,              // array_completeness 1, NAL_unit_type 32 (VPS), numNalus 1
        0x00, 0x03, 0x40, 0x01, 0x0C,  //   nalUnitLength 3, the VPS
        0xA1, 0x00, 0x01,              // NAL_unit_type 33 (SPS), numNalus 1
        0x00, 0x04, 0x42, 0x01, 0x01, 0x22,  //   nalUnitLength 4, the SPS
        0xA2, 0x00, 0x02,              // NAL_unit_type 34 (PPS), numNalus 2
        0x00, 0x02, 0x44, 0x01,        //   nalUnitLength 2, the first PPS
        0x00, 0x01, 0x44,              //   nalUnitLength 1, the second PPS
    };
}

TEST(TrackEntryTest, HevcRecordGivesProfileLevelLengthSizeAndEveryNalUnit) {
    TrackEntryFields entry = VideoTrack(1, "V_MPEGH/ISO/HEVC");
    entry.CodecPrivate = HevcRecord();
    entry.Video = VideoFields{3840, 2160, std::nullopt, std::nullopt, {}};
    const auto opened = OpenTracks({entry});
    ASSERT_EQ(opened->Tracks.Count, 1);
    const TrackInfo& record = *opened->Tracks.ItemAt(0);
    // The units of all arrays in stored order, each with its 2-byte length, but without the 3-byte
    // array headers: 5 + 6 + 4 + 3 = 18 bytes.
    const Bytes units{0x00, 0x03, 0x40, 0x01, 0x0C, 0x00, 0x04, 0x42, 0x01, 0x01, 0x22,
                      0x00, 0x02, 0x44, 0x01, 0x00, 0x01, 0x44};
    ASSERT_NE(record.Video.ExtraData, nullptr);
    EXPECT_EQ(Bytes(record.Video.ExtraData, record.Video.ExtraData + record.Video.ExtraSize), units);

    TrackInfo expected = ZeroRecord(MKV_TRACK_VIDEO, 1, MKV_CODEC_HEVC);
    // HEVC uses the fields named for AVC. The profile is the low five bits of 0x22, or 2, and the
    // level is the byte 0x7B, or 123. The units are in ExtraData, so PrivateSize and PpsSize stay
    // 0.
    expected.Video.AvcProfile = 2;
    expected.Video.AvcLevel = 123;
    expected.Video.NalLengthSize = 4;
    expected.Video.Width = 3840;
    expected.Video.Height = 2160;
    expected.Video.DisplayWidth = 3840;  // absent: the pixel size
    expected.Video.DisplayHeight = 2160;
    expected.Video.DefaultDuration = kDefaultVideoFrameDuration;
    expected.Video.ExtraData = record.Video.ExtraData;
    // DisplaySizeStored is not set in the expected record: the display size is filled in from the
    // pixel size, but the file does not state it.
    expected.Video.ExtraSize = static_cast<int32_t>(units.size());
    ExpectSameRecord(record, expected);
}

// A record without any array is valid. It must give a null pointer and a size of 0, so code that
// uses ExtraData has to allow for that.
TEST(TrackEntryTest, HevcNalLengthSizesAndAnEmptyRecord) {
    const struct {
        const char* Name;
        uint8_t LengthSizeByte;
        int32_t NalLengthSize;
    } cases[] = {{"one byte", 0x0C, 1}, {"two bytes", 0x0D, 2}, {"four bytes", 0x0F, 4}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        Bytes record = HevcRecord();
        // The low two bits are the size minus one, as in AVC: 0x0C gives 1, 0x0D gives 2 and 0x0F
        // gives 4.
        record[21] = testCase.LengthSizeByte;
        // Cuts the record to its fixed part. The count of arrays must then be set to 0 as well, or
        // the record would announce three arrays it no longer has and be refused as broken.
        record.resize(23);
        record[22] = 0;  // no arrays
        const auto opened = OpenTracks({WithPrivate(VideoTrack(1, "V_MPEGH/ISO/HEVC"), record)});
        ASSERT_EQ(opened->Tracks.Count, 1);
        EXPECT_EQ(opened->Tracks.ItemAt(0)->Video.NalLengthSize, testCase.NalLengthSize);
        EXPECT_EQ(opened->Tracks.ItemAt(0)->Video.ExtraData, nullptr);
        EXPECT_EQ(opened->Tracks.ItemAt(0)->Video.ExtraSize, 0);
    }
}

// Each display dimension falls back by itself: with 320 by 240 pixels and a display width of 426
// alone, the height is still taken from the pixels, giving 426 by 240.
TEST(TrackEntryTest, NewVideoCodecsTakeTheCodecPrivateAndThePixelSizeForAnAbsentDisplaySize) {
    const Bytes av1Config{0x81, 0x08, 0x0C, 0x00, 0x0A, 0x0B, 0x00, 0x00, 0x00};
    const struct {
        const char* Name;
        const char* CodecId;
        std::optional<Bytes> CodecPrivate;
        VideoFields Video;
        int32_t DisplayWidth;
        int32_t DisplayHeight;
    } cases[] = {
        {"AV1 with its configuration", "V_AV1", av1Config, {1280, 720, std::nullopt, std::nullopt, {}}, 1280, 720},
        // A CodecPrivate beyond the old 536 bytes is no reason to refuse.
        {"VP9 with a long CodecPrivate", "V_VP9", Bytes(2000, 0x11), {640, 360, 640, std::nullopt, {}}, 640, 360},
        {"VP8 without CodecPrivate, display width alone", "V_VP8", std::nullopt, {320, 240, 426, std::nullopt, {}}, 426, 240},
        {"VP8 with a display height alone", "V_VP8", std::nullopt, {320, 240, std::nullopt, 180, {}}, 320, 180},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields entry = VideoTrack(6, testCase.CodecId);
        entry.CodecPrivate = testCase.CodecPrivate;
        entry.Video = testCase.Video;
        const auto opened = OpenTracks({entry});
        ASSERT_EQ(opened->Tracks.Count, 1);
        const VideoTrackInfo& video = opened->Tracks.ItemAt(0)->Video;
        EXPECT_EQ(video.DisplayWidth, testCase.DisplayWidth);
        EXPECT_EQ(video.DisplayHeight, testCase.DisplayHeight);
        // The CodecPrivate of these codecs goes to ExtraData whatever its length. The record's own
        // array stays unused, which is how 2000 bytes can be accepted.
        EXPECT_EQ(video.PrivateSize, 0);
        // Without a CodecPrivate the track is still listed, with a null pointer and a size of 0.
        if (testCase.CodecPrivate) {
            ASSERT_NE(video.ExtraData, nullptr);
            EXPECT_EQ(Bytes(video.ExtraData, video.ExtraData + video.ExtraSize), *testCase.CodecPrivate);
        } else {
            EXPECT_EQ(video.ExtraData, nullptr);
            EXPECT_EQ(video.ExtraSize, 0);
        }
    }
}

// Both codecs hand on their CodecPrivate unchanged. The pre-roll is in nanoseconds and is meant
// for Opus alone, so FLAC must report 0 even if the entry states 80000000.
TEST(TrackEntryTest, OpusAndFlacCarryTheirHeadersAndOpusItsSeekPreRoll) {
    const Bytes opusHead{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 0x01, 0x02, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
    const Bytes flacHeader{'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, 0x12, 0x00, 0x12, 0x00};
    const struct {
        const char* Name;
        const char* CodecId;
        Bytes CodecPrivate;
        std::optional<uint64_t> SeekPreRoll;
        int64_t ExpectedPreRoll;
    } cases[] = {
        {"Opus with SeekPreRoll", "A_OPUS", opusHead, 80000000, 80000000},
        {"Opus with another SeekPreRoll", "A_OPUS", opusHead, 20000000, 20000000},
        {"Opus without SeekPreRoll takes 80 ms", "A_OPUS", opusHead, std::nullopt, kDefaultOpusSeekPreRoll},
        {"FLAC keeps no pre-roll, even when given", "A_FLAC", flacHeader, 80000000, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields entry = AudioTrack(2, testCase.CodecId);
        entry.CodecPrivate = testCase.CodecPrivate;
        entry.SeekPreRoll = testCase.SeekPreRoll;
        entry.Audio = AudioFields{FloatValue{48000.0, 8}, 2, 16, {}};
        const auto opened = OpenTracks({entry});
        ASSERT_EQ(opened->Tracks.Count, 1);
        const TrackInfo& record = *opened->Tracks.ItemAt(0);
        ASSERT_NE(record.Audio.ExtraData, nullptr);
        EXPECT_EQ(Bytes(record.Audio.ExtraData, record.Audio.ExtraData + record.Audio.ExtraSize), testCase.CodecPrivate);

        // The codec is copied from the real record, so this comparison cannot find a wrong one;
        // the table of CodecIDs covers that.
        TrackInfo expected = ZeroRecord(MKV_TRACK_AUDIO, 2, record.Codec);
        expected.Audio.SamplingRate = 48000;
        expected.Audio.Channels = 2;
        expected.Audio.BitDepth = 16;
        expected.Audio.ExtraData = record.Audio.ExtraData;
        expected.Audio.ExtraSize = static_cast<int32_t>(testCase.CodecPrivate.size());
        // For Opus this is the stored value, or 80 ms where the element is absent.
        expected.Audio.SeekPreRoll = testCase.ExpectedPreRoll;
        ExpectSameRecord(record, expected);
    }
}

// A_MS/ACM: the stored structure and the extra bytes its cbSize counts; a
// longer CodecPrivate's tail is not part of it.
TEST(TrackEntryTest, AcmTracksCarryTheStoredWaveFormatAndItsExtraBytes) {
    const Bytes adpcmExtra{0xF4, 0x03, 0x07, 0x00};
    // The 22 extra bytes of a WAVEFORMATEXTENSIBLE: 2 for the valid bits, 4 for the channel mask
    // and the 16 of the SubFormat. After the 18 bytes of the plain structure that makes 40.
    const Bytes extensibleExtra = [] {
        Bytes extra{0x10, 0x00, 0x03, 0x00, 0x00, 0x00};  // valid bits, channel mask
        const Bytes pcm{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        extra.insert(extra.end(), pcm.begin(), pcm.end());
        return extra;
    }();
    const struct {
        const char* Name;
        Bytes CodecPrivate;
        // How many bytes the record must carry, 18 plus cbSize: 22 for four extra bytes, and 20
        // for the case that has two extra bytes and one more behind them which cbSize does not
        // count.
        size_t StoredSize;
    } cases[] = {
        {"MS ADPCM with its coefficients", WaveFormat(0x0002, adpcmExtra), 22},
        {"a tail after the extra bytes is left out", [&] { Bytes more = WaveFormat(0x0011, {0xF9, 0x03}); more.push_back(0xEE); return more; }(), 20},
        {"no extra bytes", WaveFormat(0x0161, {}), 18},
        {"WAVEFORMATEXTENSIBLE", WaveFormat(0xFFFE, extensibleExtra), 40},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const auto opened = OpenTracks({WithPrivate(AudioTrack(3, "A_MS/ACM"), testCase.CodecPrivate)});
        ASSERT_EQ(opened->Tracks.Count, 1);
        const AudioTrackInfo& audio = opened->Tracks.ItemAt(0)->Audio;
        EXPECT_EQ(opened->Tracks.ItemAt(0)->Codec, MKV_CODEC_ACM);
        ASSERT_NE(audio.ExtraData, nullptr);
        // Compares with the first StoredSize bytes of the CodecPrivate, so both a tail that was
        // kept and extra bytes that were lost make it fail.
        EXPECT_EQ(Bytes(audio.ExtraData, audio.ExtraData + audio.ExtraSize),
                  Bytes(testCase.CodecPrivate.begin(), testCase.CodecPrivate.begin() + testCase.StoredSize));
    }
}

// Matroska's default display size is the pixel size when the display is
// measured in pixels, DisplayUnit's default; other units give only what is stored.
TEST(TrackEntryTest, AnAbsentDisplaySizeInPixelsIsThePixelSize) {
    // Values of Matroska's DisplayUnit. Pixels are 0, which the AVC case states outright and most
    // of the others leave to the default.
    constexpr uint64_t kCentimetres = 1, kAspectRatio = 3;
    // With an aspect ratio, 16 and 9 are passed on as they are and are not a size in pixels. With
    // centimetres and no stored size nothing can be derived, so both values stay 0.
    const struct {
        const char* Name;
        const char* CodecId;
        VideoFields Video;
        std::optional<uint64_t> DisplayUnit;
        int32_t DisplayWidth;
        int32_t DisplayHeight;
    } cases[] = {
        {"MPEG-2 without a display size", "V_MPEG2", {720, 576, std::nullopt, std::nullopt, {}}, std::nullopt, 720, 576},
        {"AVC with DisplayUnit pixels stated", "V_MPEG4/ISO/AVC", {320, 240, std::nullopt, std::nullopt, {}}, 0, 320, 240},
        {"VFW with a display width alone", "V_MS/VFW/FOURCC", {320, 240, 426, std::nullopt, {}}, std::nullopt, 426, 240},
        {"MPEG-4 ASP with a display height alone", "V_MPEG4/ISO/ASP", {320, 240, std::nullopt, 180, {}}, std::nullopt, 320, 180},
        {"stored sizes stay", "V_MPEG1", {352, 288, 768, 576, {}}, std::nullopt, 768, 576},
        {"an aspect ratio as given", "V_MPEG2", {720, 576, 16, 9, {}}, kAspectRatio, 16, 9},
        {"centimetres without sizes say nothing", "V_MPEG2", {720, 576, std::nullopt, std::nullopt, {}}, kCentimetres, 0, 0},
        {"MJPEG", "V_MJPEG", {160, 120, std::nullopt, std::nullopt, {}}, std::nullopt, 160, 120},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields entry = VideoTrack(2, testCase.CodecId);
        entry.Video = testCase.Video;
        // DisplayUnit is a child of the Video master, so it is added there, after the sizes.
        if (testCase.DisplayUnit) entry.Video->ExtraChildren.push_back(UnsignedElement(MatroskaId::kDisplayUnit, *testCase.DisplayUnit));
        if (std::string(testCase.CodecId) == "V_MPEG4/ISO/AVC") {
            // The shortest whole AVC record: the header with a count of 0 sequence sets (0xE0) and
            // a count of 0 picture sets. Its contents play no part in the display size.
            entry.CodecPrivate = Bytes{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE0, 0x00};
        }
        const auto opened = OpenTracks({entry});
        ASSERT_EQ(opened->Tracks.Count, 1);
        EXPECT_EQ(opened->Tracks.ItemAt(0)->Video.DisplayWidth, testCase.DisplayWidth);
        EXPECT_EQ(opened->Tracks.ItemAt(0)->Video.DisplayHeight, testCase.DisplayHeight);
    }
}

// ------------------------------------------------------------ descriptions

struct ReasonCase {
    const char* Name;
    TrackEntryFields Entry;
    // Compared as a whole string, so changing the wording of a reason in the demultiplexer means
    // changing it here too.
    const char* Reason;
};

// The track list drops an unusable entry, whereas the descriptions keep one for each entry in file
// order. The index in one is therefore not the index in the other once something was left out.
TEST(TrackEntryTest, EveryEntryIsDescribedAndALeftOutOneSaysWhy) {
    const MissingChildren missing = MissingChildEntries();
    const Bytes record = HevcRecord();
    // The cases tell apart what is absent, too large or broken: a sequence set of 300 bytes is
    // whole but over the limit, so its reason is the size. The HEVC cuts fall before the array
    // count (22 bytes), in the unit count (25), in a unit's length (27) and before the last unit's
    // only byte. Claiming two units in the first array makes the next array's header read as a
    // length of 0xA100, far beyond the record.
    const ReasonCase cases[] = {
        {"no TrackType", WithType(VideoTrack(5), std::nullopt), "no TrackType"},
        {"complex track", WithType(VideoTrack(5), kTrackTypeComplex), "track type 3 is not video, audio or subtitles"},
        {"no TrackNumber", Without(AudioTrack(5), &TrackEntryFields::TrackNumber), "no TrackNumber"},
        {"no CodecID", missing.WithoutCodecId, "no CodecID"},
        {"no Video master", missing.VideoWithoutVideo, "no Video element"},
        {"no Audio master", missing.AudioWithoutAudio, "no Audio element"},
        {"unknown codec", VideoTrack(5, "V_REAL/RV40"), "unsupported codec \"V_REAL/RV40\""},
        {"DVB subtitles", SubtitleTrack(5, "S_DVBSUB"), "unsupported codec \"S_DVBSUB\""},
        {"MLP", AudioTrack(5, "A_MLP"), "MLP has no DirectShow media type"},
        {"A_MS/ACM without CodecPrivate", AudioTrack(5, "A_MS/ACM"), "A_MS/ACM CodecPrivate is shorter than a WAVEFORMATEX"},
        {"A_MS/ACM of 17 bytes", WithPrivate(AudioTrack(5, "A_MS/ACM"), Bytes(17, 0)),
         "A_MS/ACM CodecPrivate is shorter than a WAVEFORMATEX"},
        {"A_MS/ACM cut inside its extra bytes", WithPrivate(AudioTrack(5, "A_MS/ACM"), WaveFormat(0x0002, Bytes(31, 0), 32)),
         "A_MS/ACM CodecPrivate is shorter than its cbSize says"},
        {"WAVE_FORMAT_EXTENSIBLE without its SubFormat", WithPrivate(AudioTrack(5, "A_MS/ACM"), WaveFormat(0xFFFE, Bytes(6, 0))),
         "WAVEFORMATEXTENSIBLE without its SubFormat"},
        {"AVC record cut short", WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), {0x01, 0x64, 0x00}),
         "AVC configuration record is broken"},
        {"AVC sets beyond the record", WithPrivate(VideoTrack(5, "V_MPEG4/ISO/AVC"), AvcConfiguration(0xFF, {Bytes(300, 0x67)}, {})),
         "CodecPrivate too large"},
        {"MPEG-2 CodecPrivate beyond 536 bytes", WithPrivate(VideoTrack(5), Bytes(kVideoPrivateCapacity + 1, 1)),
         "CodecPrivate too large"},
        {"Vorbis headers cut short", WithPrivate(AudioTrack(5, "A_VORBIS"), {0x02, 0xFF}), "Vorbis headers are broken"},
        {"HEVC without its record", VideoTrack(5, "V_MPEGH/ISO/HEVC"), "no HEVC configuration record"},
        {"HEVC record cut in its fixed part", WithPrivate(VideoTrack(5, "V_MPEGH/ISO/HEVC"), Bytes(record.begin(), record.begin() + 22)),
         "HEVC configuration record is broken"},
        {"HEVC record cut in an array header", WithPrivate(VideoTrack(5, "V_MPEGH/ISO/HEVC"), Bytes(record.begin(), record.begin() + 25)),
         "HEVC configuration record is broken"},
        {"HEVC record cut in a unit length", WithPrivate(VideoTrack(5, "V_MPEGH/ISO/HEVC"), Bytes(record.begin(), record.begin() + 27)),
         "HEVC configuration record is broken"},
        {"HEVC record cut in a unit", WithPrivate(VideoTrack(5, "V_MPEGH/ISO/HEVC"), Bytes(record.begin(), record.end() - 1)),
         "HEVC configuration record is broken"},
        {"HEVC record announcing another array", WithPrivate(VideoTrack(5, "V_MPEGH/ISO/HEVC"),
                                                             [&] { Bytes more = record; more[22] = 4; return more; }()),
         "HEVC configuration record is broken"},
        {"HEVC record announcing another unit", WithPrivate(VideoTrack(5, "V_MPEGH/ISO/HEVC"),
                                                            [&] { Bytes more = record; more[25] = 2; return more; }()),
         "HEVC configuration record is broken"},
    };
    for (const ReasonCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // The neighbours are usable, so the entry under test is always description 1 of three,
        // while the track list has two records.
        const auto opened = OpenTracks({VideoTrack(1), testCase.Entry, AudioTrack(9, "A_EAC3")});
        ASSERT_EQ(opened->Tracks.Count, 2);
        const std::vector<TrackEntryDescription>& entries = opened->Demux.GetTrackEntries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_TRUE(entries[0].Usable);
        // An empty reason goes with a usable entry, so the text can't be left over from another
        // one.
        EXPECT_TRUE(entries[0].Reason.empty());
        EXPECT_FALSE(entries[1].Usable);
        EXPECT_EQ(entries[1].Reason, testCase.Reason);
        EXPECT_TRUE(entries[2].Usable);
    }
}

// Descriptions serve to show what the file says, so they keep values that the record changes or
// that lead to the entry being refused.
TEST(TrackEntryTest, DescriptionsKeepTheNumberTypeAndCodecIdAsStored) {
    TrackEntryFields spaced = VideoTrack(7, "V_MPEG2 ");
    // The description keeps all 64 bits, but the record made from the same entry has the number 3,
    // which the last check confirms.
    TrackEntryFields bigNumber = AudioTrack(0x100000003ull, "A_AC3");
    TrackEntryFields numberless = SubtitleTrack(0, "S_TEXT/UTF8");
    // Removes the element altogether. The description then reports 0, so the number alone does not
    // show whether the file stored a 0 or nothing.
    numberless.TrackNumber.reset();
    const auto opened = OpenTracks({spaced, bigNumber, numberless});
    const std::vector<TrackEntryDescription>& entries = opened->Demux.GetTrackEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].TrackNumber, 7u);
    EXPECT_EQ(entries[0].TrackType, kTrackTypeVideo);
    EXPECT_EQ(entries[0].CodecId, "V_MPEG2 ");
    // The quotes around the CodecID make the trailing space visible, which is the whole reason
    // this track is refused.
    EXPECT_EQ(entries[0].Reason, "unsupported codec \"V_MPEG2 \"");
    EXPECT_EQ(entries[1].TrackNumber, 0x100000003ull);  // the record keeps the low 32 bits
    EXPECT_EQ(entries[1].TrackType, kTrackTypeAudio);
    EXPECT_TRUE(entries[1].Usable);
    EXPECT_EQ(entries[2].TrackNumber, 0u);
    EXPECT_EQ(entries[2].TrackType, kTrackTypeSubtitle);
    EXPECT_EQ(entries[2].CodecId, "S_TEXT/UTF8");
    EXPECT_FALSE(entries[2].Usable);
    // Of the three entries only the audio one is usable: the video CodecID has a trailing space
    // and the subtitle entry has no number.
    ASSERT_EQ(opened->Tracks.Count, 1);
    EXPECT_EQ(opened->Tracks.ItemAt(0)->TrackNumber, 3);
}

}  // namespace
}  // namespace QuorTest
