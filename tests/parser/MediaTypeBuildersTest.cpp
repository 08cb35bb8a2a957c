// Every media type the builders make, byte for byte: GUIDs as registry text,
// format blocks written out by offset.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FormatBytes.h"
#include "MediaTypeBuilders.h"

namespace QuorTest {
namespace {

// Where a GUID ends in 0000-0010-8000-00AA00389B71, its first field is a FOURCC or a wave format
// tag. A FOURCC is read little-endian: 73646976 holds the bytes 76 69 64 73, which spell vids, and
// 31435641 further down spells AVC1. A tag stands there as a number, so 00000055 is tag 0x55.
const std::string kVideo = "{73646976-0000-0010-8000-00AA00389B71}";
const std::string kAudio = "{73647561-0000-0010-8000-00AA00389B71}";
const std::string kText = "{73747874-0000-0010-8000-00AA00389B71}";
const std::string kSubtitle = "{E487EB08-6B26-4BE9-9DD3-993434D313FD}";
// The expected subtype of plain text, whose major type already says all there is to say.
const std::string kNull = "{00000000-0000-0000-0000-000000000000}";
const std::string kFormatMpegVideo = "{05589F82-C356-11CE-BF01-00AA0055595A}";
const std::string kFormatMpeg2Video = "{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}";
const std::string kFormatVideoInfo = "{05589F80-C356-11CE-BF01-00AA0055595A}";
const std::string kFormatVideoInfo2 = "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}";
const std::string kFormatWaveFormatEx = "{05589F81-C356-11CE-BF01-00AA0055595A}";
const std::string kFormatVorbis2 = "{B36E107F-A938-4387-93C7-55E966757473}";
const std::string kFormatSubtitleInfo = "{A33D2F7D-96BC-4337-B23B-A8B9FBC295E9}";
const std::string kFormatNone = "{0F6417D6-C318-11D0-A43F-00A0C9223196}";

// Neighbouring bytes differ, so a copy that lands one offset too early or too late shows as a
// mismatch. Values wrap at 256: the 1,000-byte header that starts at 0x20 reaches 0xFF and goes on
// from 0x00.
std::vector<uint8_t> Sequence(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<uint8_t>(first + index);
    return bytes;
}

// What one built type must equal. The GUIDs are text so that a failure prints them in readable
// form, and Block is the whole format block including its padding. FixedSize is given for each
// case because the video types expect FALSE and the audio and subtitle types TRUE.
struct Expected {
    std::string Major, Subtype, Format;
    std::vector<uint8_t> Block;
    BOOL FixedSize;
};

// Compares the GUIDs and flags with EXPECT, so one wrong field doesn't hide the others, and then
// the block byte by byte. The three values not taken from Expected hold for each type checked
// here: no temporal compression, even for video, a sample size of 1 and no pUnk.
void ExpectType(const CMediaType& type, const Expected& expected) {
    EXPECT_EQ(GuidText(type.majortype), expected.Major);
    EXPECT_EQ(GuidText(type.subtype), expected.Subtype);
    EXPECT_EQ(GuidText(type.formattype), expected.Format);
    EXPECT_EQ(type.bFixedSizeSamples, expected.FixedSize);
    EXPECT_EQ(type.bTemporalCompression, FALSE);
    EXPECT_EQ(type.lSampleSize, 1u);
    EXPECT_EQ(type.pUnk, nullptr);
    const std::vector<uint8_t> block = FormatOf(type);
    // The sizes must match before the loop starts, because the loop indexes expected.Block by the
    // length of the built block. ASSERT leaves this function but not the calling test, which goes
    // on to its next case.
    ASSERT_EQ(block.size(), expected.Block.size());
    for (size_t offset = 0; offset < block.size(); ++offset) {
        // Stops at the first differing byte and names its offset, which can be looked up in the
        // layouts given above the block helpers.
        ASSERT_EQ(block[offset], expected.Block[offset]) << "at offset " << offset;
    }
}

// ------------------------------------------------------------------ video

VideoTrackInfo Picture(int32_t width, int32_t height, int64_t defaultDuration) {
    // Value-initialised, so whatever a test doesn't set is zero or null. The refusal cases rely on
    // this: a plain Picture has NalLengthSize 0, PrivateSize 0 and no ExtraData.
    VideoTrackInfo video{};
    video.Width = width;
    video.Height = height;
    // In nanoseconds, while AvgTimePerFrame counts units of 100 ns. 40000000 becomes 400000, and
    // 33366666 becomes 333667, since 333666.66 is rounded to the nearest unit and not cut off.
    video.DefaultDuration = defaultDuration;
    return video;
}

void SetPrivate(VideoTrackInfo& video, const std::vector<uint8_t>& bytes) {
    // The bytes are copied into the track itself, so the vector may go away afterwards. They must
    // fit the PrivateData array, as the copy takes its length from the vector alone.
    std::memcpy(video.PrivateData, bytes.data(), bytes.size());
    video.PrivateSize = static_cast<int32_t>(bytes.size());
}

// VIDEOINFOHEADER: rcSource 0, AvgTimePerFrame 40, bmiHeader 48.
ExpectedBlock VideoInfoHeader(size_t size, const VideoTrackInfo& video, uint64_t averageTime) {
    ExpectedBlock block(size);
    // Width and height appear twice: as the right and bottom edges of rcSource at 8 and 12, and as
    // biWidth and biHeight at 52 and 56. The 40 at 48 is biSize, the length of a BITMAPINFOHEADER.
    // Planes, bit count and compression are left to the callers that expect them.
    block.U32(8, video.Width).U32(12, video.Height).U64(40, averageTime).U32(48, 40).U32(52, video.Width).U32(56, video.Height);
    return block;
}

// VIDEOINFOHEADER2: rcSource 0, AvgTimePerFrame 40, aspect 56 and 60, bmiHeader 72.
ExpectedBlock VideoInfoHeader2(size_t size, const VideoTrackInfo& video, uint64_t averageTime) {
    ExpectedBlock block(size);
    block.U32(8, video.Width).U32(12, video.Height).U64(40, averageTime);
    // The display size is written just as the track holds it, zeros included. Codecs that fall
    // back to the pixel size therefore can't use this helper with an unset display size, and the
    // HEVC and VP9 cases write their aspect separately.
    block.U32(56, video.DisplayWidth).U32(60, video.DisplayHeight);
    block.U32(72, 40).U32(76, video.Width).U32(80, video.Height);
    return block;
}

// Covers the codecs whose setup data travels in PrivateData, with AVC's PPS in PpsData. Each case
// builds its track first and then derives the expected block from that same track, so sizes and
// private bytes are stated once.
TEST(VideoMediaTypeTest, EachCodecGivesItsTypeAndBlock) {
    // Track and Type are functions so that each case can run several statements to set up its
    // track and block. Type gets the finished track as its argument and can read PrivateData back
    // out of it.
    struct Case {
        const char* Name;
        int32_t Codec;
        std::function<VideoTrackInfo()> Track;
        std::function<Expected(const VideoTrackInfo&)> Type;
    };
    const std::vector<uint8_t> sequenceHeader = Sequence(12, 0xB0);
    const Case cases[] = {
        {"MPEG-1 with a sequence header", MKV_CODEC_MPEG1,
         [&] {
             VideoTrackInfo video = Picture(352, 288, 40000000);
             SetPrivate(video, sequenceHeader);
             return video;
         },
         [&](const VideoTrackInfo& video) {
             // 104 is sizeof(MPEG1VIDEOINFO): the one-byte bSequenceHeader at 96 ends at 97 and is
             // padded to a multiple of 8. The header's length is added to that full size, not to
             // 96, so the block has 116 bytes, the header fills 96 to 107, and the last eight
             // bytes stay as ExpectedBlock made them.
             ExpectedBlock block = VideoInfoHeader(104 + 12, video, 400000);
             block.U32(92, 12).Raw(96, sequenceHeader);  // cbSequenceHeader, bSequenceHeader
             return Expected{kVideo, "{E436EB81-524F-11CE-9F53-0020AF0BA770}", kFormatMpegVideo, block.Bytes, FALSE};
         }},
        {"MPEG-1 without one, default duration", MKV_CODEC_MPEG1, [] { return Picture(320, 240, 33366666); },
         [](const VideoTrackInfo& video) {
             // With no sequence header the block is still the full 104 bytes, and nothing is
             // written to the length at 92.
             return Expected{kVideo, "{E436EB81-524F-11CE-9F53-0020AF0BA770}", kFormatMpegVideo,
                             VideoInfoHeader(104, video, 333667).Bytes, FALSE};
         }},
        {"MPEG-2 with display size", MKV_CODEC_MPEG2,
         [&] {
             VideoTrackInfo video = Picture(720, 576, 40000000);
             // 1024 by 576 is the shape the picture is shown in, as opposed to its 720 by 576
             // pixels. It ends up at 56 and 60 and leaves rcSource and bmiHeader alone.
             video.DisplayWidth = 1024;
             video.DisplayHeight = 576;
             SetPrivate(video, sequenceHeader);
             return video;
         },
         [&](const VideoTrackInfo& video) {
             // MPEG2VIDEOINFO takes 136 bytes, of which the last four are the one-element
             // dwSequenceHeader at 132. The 12 header bytes start inside the structure and fill
             // 132 to 143, so four bytes are left over at the end of the 148.
             ExpectedBlock block = VideoInfoHeader2(136 + 12, video, 400000);
             block.U32(116, 12).Raw(132, sequenceHeader);  // cbSequenceHeader, dwSequenceHeader
             return Expected{kVideo, "{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}", kFormatMpeg2Video, block.Bytes, FALSE};
         }},
        {"MPEG-4 ASP", MKV_CODEC_MPEG4_ASP,
         [&] {
             VideoTrackInfo video = Picture(160, 120, 33366666);
             SetPrivate(video, sequenceHeader);
             return video;
         },
         [&](const VideoTrackInfo& video) {
             // This track sets no display size, and the expected aspect at 56 and 60 is then 0 by
             // 0. MPEG-4 ASP doesn't fall back to the pixel size as HEVC does in the next test.
             ExpectedBlock block = VideoInfoHeader2(136 + 12, video, 333667);
             block.U32(116, 12).Raw(132, sequenceHeader);
             return Expected{kVideo, "{7634706D-0000-0010-8000-00AA00389B71}", kFormatMpeg2Video, block.Bytes, FALSE};
         }},
        {"AVC: one 25-byte SPS and one 4-byte PPS", MKV_CODEC_AVC,
         [] {
             VideoTrackInfo video = Picture(1280, 720, 40000000);
             video.AvcProfile = 100;
             video.AvcLevel = 31;
             video.NalLengthSize = 4;
             // Each parameter set is stored behind its length as two bytes, high byte first: 0x00,
             // 25 and then 25 bytes, 27 in all. The SPS goes into PrivateData and the PPS into
             // PpsData.
             std::vector<uint8_t> sps{0x00, 25};
             for (uint8_t byte : Sequence(25, 0x67)) sps.push_back(byte);
             SetPrivate(video, sps);
             // Length 0x0004 and then four bytes, which makes the 6 given as PpsSize. The length
             // prefix counts towards that size.
             const std::vector<uint8_t> pps{0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80};
             std::memcpy(video.PpsData, pps.data(), pps.size());
             video.PpsSize = 6;
             return video;
         },
         [](const VideoTrackInfo& video) {
             // 136 for MPEG2VIDEOINFO plus 27 bytes of SPS and 6 of PPS, prefixes included, gives
             // 169.
             ExpectedBlock block = VideoInfoHeader2(169, video, 400000);
             // Lower case here although the subtype expected below spells AVC1 in capitals. The
             // comparison is byte for byte, so the two must not be made alike.
             block.Raw(88, {'a', 'v', 'c', '1'});            // biCompression
             // 33 is the 27 bytes of the SPS and the 6 of the PPS. Profile 100 and level 31 are
             // the track's AvcProfile and AvcLevel unchanged.
             block.U32(116, 33).U32(120, 100).U32(124, 31);  // cbSequenceHeader, dwProfile, dwLevel
             block.U32(128, 4);                              // dwFlags: 4-byte NAL lengths
             // The SPS fills 132 to 158 and the PPS follows without a gap at 159. Both keep their
             // 2-byte lengths, whatever NAL length size dwFlags announces for the samples.
             block.Raw(132, std::vector<uint8_t>(video.PrivateData, video.PrivateData + 27));
             block.Raw(159, {0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80});
             return Expected{kVideo, "{31435641-0000-0010-8000-00AA00389B71}", kFormatMpeg2Video, block.Bytes, FALSE};
         }},
        {"VFW: the stored BITMAPINFOHEADER replaces bmiHeader", MKV_CODEC_VFW,
         [] {
             VideoTrackInfo video = Picture(160, 120, 40000000);
             video.DisplayWidth = 4;
             video.DisplayHeight = 3;
             ExpectedBlock bitmap(44);
             // A complete BITMAPINFOHEADER: size at 0, width 4, height 8, planes 12, bit count 14,
             // compression 16. The subtype comes from that compression: D I V 3 read little-endian
             // is 33564944.
             bitmap.U32(0, 40).U32(4, 160).U32(8, 120).U16(12, 1).U16(14, 24).Raw(16, {'D', 'I', 'V', '3'});
             bitmap.Raw(40, {0xDE, 0xAD, 0xBE, 0xEF});  // extra bytes after the header
             SetPrivate(video, bitmap.Bytes);
             return video;
         },
         [](const VideoTrackInfo& video) {
             ExpectedBlock block = VideoInfoHeader2(72 + 44, video, 400000);
             // Laid over the bmiHeader that VideoInfoHeader2 has already written, so this must
             // come second. All 44 stored bytes count, which makes the block 72 + 44 = 116 long
             // and puts the extra bytes at 112.
             block.Raw(72, std::vector<uint8_t>(video.PrivateData, video.PrivateData + 44));
             return Expected{kVideo, "{33564944-0000-0010-8000-00AA00389B71}", kFormatVideoInfo2, block.Bytes, FALSE};
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // The track has to outlive both the call and the comparison, since Type reads its private
        // bytes again to write the expected block.
        const VideoTrackInfo video = testCase.Track();
        CMediaType type;
        ASSERT_EQ(BuildVideoMediaType(&type, &video, testCase.Codec), S_OK);
        ExpectType(type, testCase.Type(video));
    }
}

// Covers codecs whose setup data is handed over by pointer in ExtraData instead of being copied
// into the track. It also checks what happens to the aspect when the track has no display size.
TEST(VideoMediaTypeTest, TodaysCodecsGiveTheirTypeAndBlock) {
    // HEVC: a VPS, an SPS and a PPS, each with its 2-byte length.
    const std::vector<uint8_t> parameterSets{0x00, 0x03, 0x40, 0x01, 0x0C,         // VPS
                                             0x00, 0x04, 0x42, 0x01, 0x01, 0x01,   // SPS
                                             0x00, 0x02, 0x44, 0x01};              // PPS
    const std::vector<uint8_t> av1Config{0x81, 0x08, 0x0C, 0x00};
    const std::vector<uint8_t> vp9Config{0x01, 0x01, 0x00, 0x02, 0x01, 0x1F};
    // Works on its own copy of the track, but stores only the address of the extra bytes. The
    // vectors are therefore named locals that live to the end of the test. A null extra leaves
    // ExtraData null and ExtraSize 0.
    auto with = [](VideoTrackInfo video, const std::vector<uint8_t>* extra, int32_t displayWidth, int32_t displayHeight) {
        video.DisplayWidth = displayWidth;
        video.DisplayHeight = displayHeight;
        if (extra != nullptr) {
            video.ExtraData = extra->data();
            video.ExtraSize = static_cast<int32_t>(extra->size());
        }
        return video;
    };
    auto hevc = [&](int32_t displayWidth, int32_t displayHeight, int32_t nalLengthSize) {
        VideoTrackInfo video = with(Picture(1440, 1080, 40000000), &parameterSets, displayWidth, displayHeight);
        // HEVC uses the same profile and level fields as AVC, and its parameter sets come through
        // ExtraData, already joined with their lengths.
        video.AvcProfile = 2;   // general_profile_idc: Main 10
        video.AvcLevel = 120;   // general_level_idc: level 4
        video.NalLengthSize = nalLengthSize;
        return video;
    };
    // HEVC: MPEG2VIDEOINFO, aspect 56 and 60, biCompression 88, cbSequenceHeader 116,
    // dwProfile 120, dwLevel 124, dwFlags 128, dwSequenceHeader 132.
    auto hevcBlock = [&](uint32_t aspectX, uint32_t aspectY) {
        // 15 is the sum of the three sets with their lengths: 5 for the VPS, 6 for the SPS and 4
        // for the PPS. They fill 132 to 146 of the 151 bytes.
        ExpectedBlock block(136 + 15);
        block.U32(8, 1440).U32(12, 1080).U64(40, 400000).U32(56, aspectX).U32(60, aspectY);
        block.U32(72, 40).U32(76, 1440).U32(80, 1080).Raw(88, {'H', 'V', 'C', '1'});
        // dwFlags is 4 in both HEVC cases, although one of the tracks has a NalLengthSize of 2.
        // The type announces 4-byte lengths whatever the file stores, so this value must not be
        // taken from the track.
        block.U32(116, 15).U32(120, 2).U32(124, 120).U32(128, 4).Raw(132, parameterSets);
        return Expected{kVideo, "{31435648-0000-0010-8000-00AA00389B71}", kFormatMpeg2Video, block.Bytes, FALSE};
    };
    // AV1, VP9, VP8: VIDEOINFOHEADER2 (112 bytes), biCompression 88, the CodecPrivate at 112.
    auto videoInfo2 = [](const VideoTrackInfo& video, std::vector<uint8_t> fourcc, const std::vector<uint8_t>* extra,
                         uint32_t aspectX, uint32_t aspectY, const char* subtype) {
        // Here the extra bytes begin right where the 112-byte header ends, so there is no leftover
        // as after MPEG2VIDEOINFO. AV1 gives 112 + 4 = 116 bytes, and VP8 without a CodecPrivate
        // gives just 112.
        ExpectedBlock block(112 + (extra != nullptr ? extra->size() : 0));
        // The frame time is fixed at 333667 because the three tracks that use this helper all last
        // 33366666 ns a frame. The Picture passed in carries duration 0 and supplies just the
        // width and height.
        block.U32(8, video.Width).U32(12, video.Height).U64(40, 333667).U32(56, aspectX).U32(60, aspectY);
        block.U32(72, 40).U32(76, video.Width).U32(80, video.Height).Raw(88, fourcc);
        if (extra != nullptr) block.Raw(112, *extra);
        return Expected{kVideo, subtype, kFormatVideoInfo2, block.Bytes, FALSE};
    };
    // The aspect arguments show the rule. A display size of 0 by 0 becomes the pixel size, 1440 by
    // 1080 for HEVC and 320 by 240 for VP9, while a size that is set, even one as small as 4 by 3,
    // goes through unchanged.
    const struct {
        const char* Name;
        int32_t Codec;
        VideoTrackInfo Video;
        Expected Type;
    } cases[] = {
        {"HEVC without a display size: the pixel size", MKV_CODEC_HEVC, hevc(0, 0, 4), hevcBlock(1440, 1080)},
        {"HEVC with 2-byte NAL lengths, anamorphic", MKV_CODEC_HEVC, hevc(1920, 1080, 2), hevcBlock(1920, 1080)},
        {"AV1 with its av1C", MKV_CODEC_AV1, with(Picture(640, 360, 33366666), &av1Config, 640, 360),
         videoInfo2(Picture(640, 360, 0), {'A', 'V', '0', '1'}, &av1Config, 640, 360,
                    "{31305641-0000-0010-8000-00AA00389B71}")},
        {"VP9 with a CodecPrivate", MKV_CODEC_VP9, with(Picture(320, 240, 33366666), &vp9Config, 0, 0),
         videoInfo2(Picture(320, 240, 0), {'V', 'P', '9', '0'}, &vp9Config, 320, 240,
                    "{30395056-0000-0010-8000-00AA00389B71}")},
        {"VP8 without one, 4:3 display", MKV_CODEC_VP8, with(Picture(352, 288, 33366666), nullptr, 4, 3),
         videoInfo2(Picture(352, 288, 0), {'V', 'P', '8', '0'}, nullptr, 4, 3,
                    "{30385056-0000-0010-8000-00AA00389B71}")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        CMediaType type;
        // The track is read in place from the table, so the builder gets a pointer to const and
        // can't change the case.
        ASSERT_EQ(BuildVideoMediaType(&type, &testCase.Video, testCase.Codec), S_OK);
        ExpectType(type, testCase.Type);
    }
}

// The codecs Windows' own Matroska source plays: Theora as today's codecs
// are (VIDEOINFOHEADER2, its headers at 112), MJPEG and MS-MPEG4 v3 as an
// AVI states them (biPlanes 84, biBitCount 86, biCompression 88, biSizeImage
// 92) and then again as a VIDEOINFOHEADER (the same fields at 60, 62, 64, 68).
TEST(VideoMediaTypeTest, CodecsWindowsPlaysGiveTheirTypesAndBlocks) {
    const std::vector<uint8_t> theoraHeaders{0x02, 0x2A, 0x08, 0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    VideoTrackInfo theora = Picture(160, 120, 40000000);
    theora.DisplayWidth = 160;
    theora.DisplayHeight = 120;
    // The track keeps a pointer into theoraHeaders, which must stay alive and unchanged until the
    // loop below has run.
    theora.ExtraData = theoraHeaders.data();
    theora.ExtraSize = static_cast<int32_t>(theoraHeaders.size());
    VideoTrackInfo avi = Picture(320, 240, 40000000);
    // A ratio and not a size in pixels. It shows up in the VIDEOINFOHEADER2 blocks alone, since a
    // VIDEOINFOHEADER has no aspect fields.
    avi.DisplayWidth = 4;
    avi.DisplayHeight = 3;
    const std::string theo = "{6F656874-0000-0010-8000-00AA00389B71}";
    const std::string mjpg = "{47504A4D-0000-0010-8000-00AA00389B71}";
    const std::string mp43 = "{3334504D-0000-0010-8000-00AA00389B71}";
    auto aviBlock2 = [&](std::vector<uint8_t> fourcc) {
        ExpectedBlock block = VideoInfoHeader2(112, avi, 400000);
        // biSizeImage is the size of the uncompressed picture at 24 bits a pixel: 320 * 240 * 3 =
        // 230400 bytes. There is no stored BITMAPINFOHEADER for these codecs, so one plane and 24
        // bits are the values the builder has to supply itself.
        block.U16(84, 1).U16(86, 24).Raw(88, fourcc).U32(92, 320 * 240 * 3);
        return block.Bytes;
    };
    auto aviBlock = [&](std::vector<uint8_t> fourcc) {
        ExpectedBlock block = VideoInfoHeader(88, avi, 400000);
        // The same four fields as in aviBlock2, each 24 bytes earlier, because bmiHeader starts at
        // 48 here and at 72 there. The block is 88 bytes long, with nothing after the header.
        block.U16(60, 1).U16(62, 24).Raw(64, fourcc).U32(68, 320 * 240 * 3);
        return block.Bytes;
    };
    // 112 bytes of header and the ten header bytes make 122. Planes, bit count and image size
    // aren't written, unlike for the two AVI codecs.
    ExpectedBlock theoraBlock = VideoInfoHeader2(112 + theoraHeaders.size(), theora, 400000);
    theoraBlock.Raw(88, {'t', 'h', 'e', 'o'}).Raw(112, theoraHeaders);
    // Second is empty where the codec has one type and no alternate. The loop then expects
    // E_NOTIMPL from the alternate builder instead of skipping the call.
    const struct {
        const char* Name;
        int32_t Codec;
        const VideoTrackInfo& Video;
        Expected First;
        std::optional<Expected> Second;
    } cases[] = {
        {"Theora with its three headers", MKV_CODEC_THEORA, theora,
         {kVideo, theo, kFormatVideoInfo2, theoraBlock.Bytes, FALSE}, std::nullopt},
        {"MJPEG", MKV_CODEC_MJPEG, avi, {kVideo, mjpg, kFormatVideoInfo2, aviBlock2({'M', 'J', 'P', 'G'}), FALSE},
         Expected{kVideo, mjpg, kFormatVideoInfo, aviBlock({'M', 'J', 'P', 'G'}), FALSE}},
        {"MS-MPEG4 v3", MKV_CODEC_MSMPEG4V3, avi, {kVideo, mp43, kFormatVideoInfo2, aviBlock2({'M', 'P', '4', '3'}), FALSE},
         Expected{kVideo, mp43, kFormatVideoInfo, aviBlock({'M', 'P', '4', '3'}), FALSE}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        CMediaType first;
        ASSERT_EQ(BuildVideoMediaType(&first, &testCase.Video, testCase.Codec), S_OK);
        ExpectType(first, testCase.First);
        CMediaType second;
        // Both builders get the same track and codec, and the second doesn't depend on the first
        // having run.
        const HRESULT alternate = BuildAlternateVfwMediaType(&second, &testCase.Video, testCase.Codec);
        if (testCase.Second) {
            ASSERT_EQ(alternate, S_OK);
            ExpectType(second, *testCase.Second);
        } else {
            EXPECT_EQ(alternate, E_NOTIMPL);
        }
    }
}

// Separates the two kinds of refusal: E_INVALIDARG when there is no track to read, and E_NOTIMPL
// when there is one but no type can be made from it.
TEST(VideoMediaTypeTest, RefusesWhatNoDecoderCouldRead) {
    VideoTrackInfo avcWithoutRecord = Picture(640, 480, 40000000);  // NalLengthSize 0
    VideoTrackInfo vfwWithoutPrivate = Picture(640, 480, 40000000);
    VideoTrackInfo vfwShortHeader = Picture(640, 480, 40000000);
    // One byte less than the 40 a BITMAPINFOHEADER needs, which pins the limit down exactly. The
    // 44-byte case above passes.
    SetPrivate(vfwShortHeader, Sequence(39, 0));
    VideoTrackInfo plain = Picture(640, 480, 40000000);
    // AVC and HEVC share one track here, because for both a NalLengthSize of 0 means that no
    // configuration record was read. For the AC-3 row the track itself is in order and the codec
    // alone causes the refusal.
    const struct {
        const char* Name;
        const VideoTrackInfo* Video;
        int32_t Codec;
        HRESULT Result;
    } cases[] = {
        {"no video part", nullptr, MKV_CODEC_MPEG2, E_INVALIDARG},
        {"a codec of another kind", &plain, MKV_CODEC_AC3, E_NOTIMPL},
        {"AVC without a configuration record (NAL length size 0)", &avcWithoutRecord, MKV_CODEC_AVC, E_NOTIMPL},
        {"VFW without CodecPrivate", &vfwWithoutPrivate, MKV_CODEC_VFW, E_NOTIMPL},
        {"VFW with 39 bytes, short of a BITMAPINFOHEADER", &vfwShortHeader, MKV_CODEC_VFW, E_NOTIMPL},
        {"HEVC without a configuration record (NAL length size 0)", &avcWithoutRecord, MKV_CODEC_HEVC, E_NOTIMPL},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        CMediaType type;
        EXPECT_EQ(BuildVideoMediaType(&type, testCase.Video, testCase.Codec), testCase.Result);
    }
}

// The second VFW type: the same picture as a VIDEOINFOHEADER, the stored
// BITMAPINFOHEADER and its extra bytes at offset 48; every other codec and a
// header short of a BITMAPINFOHEADER get none.
TEST(VideoMediaTypeTest, VfwAlsoAsAVideoInfoHeader) {
    // 4 by 3 has no place in the block expected below: offsets 56 and 60 lie inside bmiHeader
    // there, where a VIDEOINFOHEADER2 has its aspect.
    VideoTrackInfo video = Picture(160, 120, 40000000);
    video.DisplayWidth = 4;
    video.DisplayHeight = 3;
    ExpectedBlock bitmap(44);
    // The compression again decides the subtype: c v i d read little-endian is 64697663.
    bitmap.U32(0, 40).U32(4, 160).U32(8, 120).U16(12, 1).U16(14, 24).Raw(16, {'c', 'v', 'i', 'd'});
    bitmap.Raw(40, {0xDE, 0xAD, 0xBE, 0xEF});
    SetPrivate(video, bitmap.Bytes);
    CMediaType type;
    ASSERT_EQ(BuildAlternateVfwMediaType(&type, &video, MKV_CODEC_VFW), S_OK);
    // 48 bytes before bmiHeader and the 44 stored bytes make 92. The Raw call then covers the
    // bmiHeader the helper wrote, so the stored bytes win at 48 and beyond.
    ExpectedBlock block = VideoInfoHeader(48 + 44, video, 400000);
    block.Raw(48, bitmap.Bytes);
    ExpectType(type, Expected{kVideo, "{64697663-0000-0010-8000-00AA00389B71}", kFormatVideoInfo, block.Bytes, FALSE});

    VideoTrackInfo shortHeader = Picture(160, 120, 40000000);
    SetPrivate(shortHeader, Sequence(39, 0));
    // The MPEG-2 row passes the very track that has just succeeded as VFW, so its refusal can come
    // from the codec alone.
    const struct {
        const char* Name;
        const VideoTrackInfo* Video;
        int32_t Codec;
        HRESULT Result;
    } refusals[] = {
        {"no video part", nullptr, MKV_CODEC_VFW, E_INVALIDARG},
        {"MPEG-2", &video, MKV_CODEC_MPEG2, E_NOTIMPL},
        {"39 bytes, short of a BITMAPINFOHEADER", &shortHeader, MKV_CODEC_VFW, E_NOTIMPL},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.Name);
        CMediaType refused;
        EXPECT_EQ(BuildAlternateVfwMediaType(&refused, refusal.Video, refusal.Codec), refusal.Result);
    }
}

// ------------------------------------------------------------------ audio

AudioTrackInfo Sound(int32_t channels, int32_t rate, int32_t bitDepth, int32_t subType = 0) {
    // Zeroed for the same reason as Picture: a track without private data, extra data or Vorbis
    // headers has sizes 0 and null pointers.
    AudioTrackInfo audio{};
    audio.Channels = channels;
    audio.SamplingRate = rate;
    audio.BitDepth = bitDepth;
    // The meaning depends on the codec. For MPEG audio it is the layer less one, so 2 is layer 3;
    // for AAC it is the audio object type, 2 for LC; for PCM it is one of the kPcm constants.
    audio.SubType = subType;
    return audio;
}

// WAVEFORMATEX: wFormatTag 0, nChannels 2, nSamplesPerSec 4, nAvgBytesPerSec 8,
// nBlockAlign 12, wBitsPerSample 14, cbSize 16.
ExpectedBlock WaveFormat(size_t size, uint32_t tag, const AudioTrackInfo& audio, uint32_t extraSize) {
    ExpectedBlock block(size);
    // Byte rate and block align, at 8 and 12, are not written, as the types built with this helper
    // don't state them. PCM does, and uses the wave helper in a later test.
    block.U16(0, tag).U16(2, audio.Channels).U32(4, audio.SamplingRate).U16(14, audio.BitDepth).U16(16, extraSize);
    return block;
}

TEST(AudioMediaTypeTest, EachCodecGivesItsTypeAndBlock) {
    // 60 bytes stand for the three Vorbis headers in a row, 30 + 10 + 20.
    const std::vector<uint8_t> headers = Sequence(60, 0x01);
    const std::vector<uint8_t> audioSpecificConfig{0x12, 0x10, 0x56, 0xE5, 0x00};
    struct Case {
        const char* Name;
        int32_t Codec;
        std::function<AudioTrackInfo()> Track;
        std::function<Expected(const AudioTrackInfo&)> Type;
    };
    // Returns a function that fits Case::Type. It must capture by value, since tag, layer and
    // subtype are gone once the outer lambda has returned.
    auto mpeg = [](uint32_t tag, uint32_t layer, const char* subtype) {
        return [=](const AudioTrackInfo& audio) {
            // An MPEG1WAVEFORMAT: 18 bytes of WAVEFORMATEX and the 22 that cbSize announces, 40
            // together.
            ExpectedBlock block = WaveFormat(40, tag, audio, 22);
            block.U16(18, layer).U16(24, 1);  // fwHeadLayer, fwHeadMode stereo
            return Expected{kAudio, subtype, kFormatWaveFormatEx, block.Bytes, TRUE};
        };
    };
    // The longest frame is samples / 8 * bit rate / sampling rate, cut to a whole number, plus
    // one. For 44100 Hz that is 144 * 320000 / 44100 = 1044.9, so 1045; for 22050 Hz it is 72 *
    // 160000 / 22050 = 522.4, so 523.
    auto layer3 = [](uint32_t blockSize) {
        return [=](const AudioTrackInfo& audio) {
            // MPEGLAYER3WAVEFORMAT is packed, so its 12 extra bytes follow straight after the 18
            // of WAVEFORMATEX, and the 4-byte fdwFlags stands at 20.
            ExpectedBlock block = WaveFormat(30, 0x55, audio, 12);
            // wID MPEGLAYER3_ID_MPEG, fdwFlags MPEGLAYER3_FLAG_PADDING_OFF, nBlockSize,
            // nFramesPerBlock 1, nCodecDelay 0.
            block.U16(18, 1).U32(20, 2).U16(24, blockSize).U16(26, 1).U16(28, 0);
            return Expected{kAudio, "{00000055-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx, block.Bytes, TRUE};
        };
    };
    const Case cases[] = {
        {"A_MPEG/L1", MKV_CODEC_MPEG_AUDIO, [] { return Sound(2, 44100, 16, 0); },
         mpeg(0x50, 1, "{00000050-0000-0010-8000-00AA00389B71}")},
        {"A_MPEG/L2", MKV_CODEC_MPEG_AUDIO, [] { return Sound(2, 48000, 0, 1); },
         mpeg(0x50, 2, "{00000050-0000-0010-8000-00AA00389B71}")},
        // Layer 3: MPEGLAYER3WAVEFORMAT, its nBlockSize the longest frame of the
        // rate (MPEG-1: 1152 samples at 320 kbit/s; MPEG-2: 576 at 160) and a padding byte.
        {"A_MPEG/L3", MKV_CODEC_MPEG_AUDIO, [] { return Sound(1, 44100, 0, 2); }, layer3(1045)},
        {"A_MPEG/L3 at an MPEG-2 rate", MKV_CODEC_MPEG_AUDIO, [] { return Sound(2, 22050, 0, 2); }, layer3(523)},
        {"AC-3", MKV_CODEC_AC3, [] { return Sound(6, 48000, 0); },
         [](const AudioTrackInfo& audio) {
             return Expected{kAudio, "{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}", kFormatWaveFormatEx,
                             WaveFormat(18, 0, audio, 0).Bytes, TRUE};
         }},
        {"DTS", MKV_CODEC_DTS, [] { return Sound(6, 48000, 24); },
         [](const AudioTrackInfo& audio) {
             // The subtype carries tag 0x2001 while wFormatTag in the block stays 0. The track's
             // 24 bits still go into wBitsPerSample.
             return Expected{kAudio, "{00002001-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx,
                             WaveFormat(18, 0, audio, 0).Bytes, TRUE};
         }},
        {"AAC with an AudioSpecificConfig", MKV_CODEC_AAC,
         [&] {
             AudioTrackInfo audio = Sound(2, 22000, 0, 2);  // the rate is not checked when a config is present
             std::memcpy(audio.PrivateData, audioSpecificConfig.data(), audioSpecificConfig.size());
             audio.PrivateSize = 5;
             return audio;
         },
         [&](const AudioTrackInfo& audio) {
             // The five config bytes follow at 18, and cbSize says 5, so the block has 23 bytes.
             // The config is passed on as stored and not rebuilt from the track, whose rate of
             // 22000 has no table index.
             ExpectedBlock block = WaveFormat(23, 0xFF, audio, 5);
             block.Raw(18, audioSpecificConfig);
             return Expected{kAudio, "{000000FF-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx, block.Bytes, TRUE};
         }},
        {"AAC-LC 48 kHz stereo without CodecPrivate", MKV_CODEC_AAC, [] { return Sound(2, 48000, 0, 2); },
         [](const AudioTrackInfo& audio) {
             ExpectedBlock block = WaveFormat(20, 0xFF, audio, 2);
             // The config is made from the track: 5 bits of object type, 4 of rate index, 4 of
             // channels and 3 zero bits. Type 2, index 3 for 48000 and 2 channels give 00010 0011
             // 0010 000, which is 0x11 0x90.
             block.Raw(18, {0x11, 0x90});
             return Expected{kAudio, "{000000FF-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx, block.Bytes, TRUE};
         }},
        {"AAC-LC 44.1 kHz stereo without CodecPrivate", MKV_CODEC_AAC, [] { return Sound(2, 44100, 0, 2); },
         [](const AudioTrackInfo& audio) {
             ExpectedBlock block = WaveFormat(20, 0xFF, audio, 2);
             // As above with index 4 for 44100: 00010 0100 0010 000 is 0x12 0x10.
             block.Raw(18, {0x12, 0x10});
             return Expected{kAudio, "{000000FF-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx, block.Bytes, TRUE};
         }},
        {"Vorbis", MKV_CODEC_VORBIS,
         [&] {
             AudioTrackInfo audio = Sound(2, 44100, 16);
             audio.VorbisHeaderSize[0] = 30;
             audio.VorbisHeaderSize[1] = 10;
             audio.VorbisHeaderSize[2] = 20;
             // Points into the captured vector, which outlives the cases. The three sizes are what
             // divides the single run of bytes into headers.
             audio.VorbisHeaders = headers.data();
             return audio;
         },
         [&](const AudioTrackInfo&) {
             ExpectedBlock block(24 + 60);
             // VORBISFORMAT2 doesn't begin with a WAVEFORMATEX: channels, rate and bits are 4
             // bytes each at 0, 4 and 8, then come the three header sizes. The headers themselves
             // start at 24, so the block has 84 bytes.
             block.U32(0, 2).U32(4, 44100).U32(8, 16).U32(12, 30).U32(16, 10).U32(20, 20).Raw(24, headers);
             return Expected{kAudio, "{8D2FD10B-5841-4A6B-8905-588FEC1ADED9}", kFormatVorbis2, block.Bytes, TRUE};
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // A copy that may be written to, because an AAC track without a config has one made for it
        // from its rate and channels.
        AudioTrackInfo audio = testCase.Track();
        CMediaType type;
        ASSERT_EQ(BuildAudioMediaType(testCase.Codec, &type, &audio), S_OK);
        ExpectType(type, testCase.Type(audio));
    }
}

// Covers Opus, FLAC, E-AC-3 and PCM. Here byte rate and block align matter, and a PCM track must
// get either a plain WAVEFORMATEX or a WAVEFORMATEXTENSIBLE depending on its channels, depth and
// kind.
TEST(AudioMediaTypeTest, TodaysCodecsGiveTheirTypeAndBlock) {
    const std::vector<uint8_t> opusHead{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01,
                                        0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0};
    std::vector<uint8_t> flacHeaders{'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};  // the last block: STREAMINFO, 34 bytes
    // Four bytes of marker, four of block header and these 34 make the 42 that the FLAC case
    // expects as cbSize.
    for (uint8_t byte : Sequence(34, 0x10)) flacHeaders.push_back(byte);
    // Unlike the lambda of the same name in the video test, this one needs a non-null extra. It
    // too keeps just a pointer, so the vectors must outlive the cases.
    auto with = [](AudioTrackInfo audio, const std::vector<uint8_t>* extra) {
        audio.ExtraData = extra->data();
        audio.ExtraSize = static_cast<int32_t>(extra->size());
        return audio;
    };
    // WAVEFORMATEX written out: tag 0, channels 2, rate 4, bytes per second 8,
    // block align 12, bits 14, cbSize 16.
    auto wave = [](size_t size, uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bytesPerSecond,
                   uint32_t blockAlign, uint32_t bits, uint32_t extraSize) {
        // Takes plain numbers instead of a track, because the block may differ from the track:
        // Opus is expected at 48000 Hz although its track says 44100.
        ExpectedBlock block(size);
        block.U16(0, tag).U16(2, channels).U32(4, rate).U32(8, bytesPerSecond).U16(12, blockAlign).U16(14, bits);
        block.U16(16, extraSize);
        return block;
    };
    // The PCM GUID as it lies in memory: the first three fields are little-endian, so 0010 becomes
    // 0x10, 0x00, and the last eight bytes keep the order of the text form. The float GUID differs
    // in its first byte alone.
    const std::vector<uint8_t> pcmSubFormat{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const std::vector<uint8_t> floatSubFormat{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // WAVEFORMATEXTENSIBLE: the WAVEFORMATEX with tag 0xFFFE and cbSize 22, then
    // wValidBitsPerSample 18, dwChannelMask 20, SubFormat 24.
    auto extensible = [&](uint32_t channels, uint32_t rate, uint32_t bits, uint32_t mask, bool isFloat) {
        // The bytes of one sample across all channels: 6 channels of 24 bits give 18, and at 48000
        // Hz that makes 864000 bytes per second.
        const uint32_t blockAlign = channels * bits / 8;
        ExpectedBlock block = wave(40, 0xFFFE, channels, rate, rate * blockAlign, blockAlign, bits, 22);
        // The valid bits equal the container bits, so a 24-bit sample takes three bytes and isn't
        // padded to four.
        block.U16(18, bits).U32(20, mask).Raw(24, isFloat ? floatSubFormat : pcmSubFormat);
        return block.Bytes;
    };
    const std::string opus = "{0000704F-0000-0010-8000-00AA00389B71}";
    const std::string flac = "{0000F1AC-0000-0010-8000-00AA00389B71}";
    const std::string ddplus = "{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}";
    const std::string pcm = "{00000001-0000-0010-8000-00AA00389B71}";
    const std::string ieeeFloat = "{00000003-0000-0010-8000-00AA00389B71}";
    // In these rows 8 and 16-bit integer PCM with one or two channels gets the plain 18-byte
    // block; more channels, more bits or float samples get the extensible one. The masks are sums
    // of speaker bits: 0x3F is 5.1, 0x63F adds the two side speakers for 7.1, 0x33 is front and
    // back pairs, and 0 stands where ten channels have no standard layout.
    const struct {
        const char* Name;
        int32_t Codec;
        AudioTrackInfo Audio;
        Expected Type;
    } cases[] = {
        {"Opus: 48 kHz whatever the track says, OpusHead after", MKV_CODEC_OPUS, with(Sound(2, 44100, 0), &opusHead),
         {kAudio, opus, kFormatWaveFormatEx, wave(18 + 19, 0x704F, 2, 48000, 0, 0, 0, 19).Raw(18, opusHead).Bytes, TRUE}},
        {"FLAC: bits from BitDepth, fLaC and its blocks after", MKV_CODEC_FLAC, with(Sound(2, 44100, 16), &flacHeaders),
         {kAudio, flac, kFormatWaveFormatEx, wave(18 + 42, 0xF1AC, 2, 44100, 0, 0, 16, 42).Raw(18, flacHeaders).Bytes,
          TRUE}},
        {"E-AC-3 as AC-3", MKV_CODEC_EAC3, Sound(6, 48000, 0),
         {kAudio, ddplus, kFormatWaveFormatEx, wave(18, 0, 6, 48000, 0, 0, 0, 0).Bytes, TRUE}},
        {"PCM 16-bit stereo", MKV_CODEC_PCM, Sound(2, 48000, 16, kPcmIntegerLittleEndian),
         {kAudio, pcm, kFormatWaveFormatEx, wave(18, 1, 2, 48000, 192000, 4, 16, 0).Bytes, TRUE}},
        {"PCM big-endian: delivered swapped, so the same type", MKV_CODEC_PCM, Sound(2, 44100, 16, kPcmIntegerBigEndian),
         {kAudio, pcm, kFormatWaveFormatEx, wave(18, 1, 2, 44100, 176400, 4, 16, 0).Bytes, TRUE}},
        {"PCM 8-bit mono", MKV_CODEC_PCM, Sound(1, 8000, 8, kPcmIntegerLittleEndian),
         {kAudio, pcm, kFormatWaveFormatEx, wave(18, 1, 1, 8000, 8000, 1, 8, 0).Bytes, TRUE}},
        {"PCM 24-bit 6 channels: extensible, 5.1", MKV_CODEC_PCM, Sound(6, 48000, 24, kPcmIntegerLittleEndian),
         {kAudio, pcm, kFormatWaveFormatEx, extensible(6, 48000, 24, 0x3F, false), TRUE}},
        {"PCM 16-bit 3 channels: extensible", MKV_CODEC_PCM, Sound(3, 48000, 16, kPcmIntegerBigEndian),
         {kAudio, pcm, kFormatWaveFormatEx, extensible(3, 48000, 16, 0x7, false), TRUE}},
        {"PCM 32-bit mono: extensible, front centre", MKV_CODEC_PCM, Sound(1, 96000, 32, kPcmIntegerLittleEndian),
         {kAudio, pcm, kFormatWaveFormatEx, extensible(1, 96000, 32, 0x4, false), TRUE}},
        {"PCM 16-bit 8 channels: 7.1", MKV_CODEC_PCM, Sound(8, 48000, 16, kPcmIntegerLittleEndian),
         {kAudio, pcm, kFormatWaveFormatEx, extensible(8, 48000, 16, 0x63F, false), TRUE}},
        {"PCM 16-bit 10 channels: no speaker positions", MKV_CODEC_PCM, Sound(10, 48000, 16, kPcmIntegerLittleEndian),
         {kAudio, pcm, kFormatWaveFormatEx, extensible(10, 48000, 16, 0, false), TRUE}},
        {"float 32-bit stereo", MKV_CODEC_PCM, Sound(2, 48000, 32, kPcmFloat),
         {kAudio, ieeeFloat, kFormatWaveFormatEx, extensible(2, 48000, 32, 0x3, true), TRUE}},
        {"float 64-bit 4 channels: quad", MKV_CODEC_PCM, Sound(4, 44100, 64, kPcmFloat),
         {kAudio, ieeeFloat, kFormatWaveFormatEx, extensible(4, 44100, 64, 0x33, true), TRUE}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // The table is const and the audio builder gets a track it may write to, so each case
        // hands it a copy.
        AudioTrackInfo audio = testCase.Audio;
        CMediaType type;
        ASSERT_EQ(BuildAudioMediaType(testCase.Codec, &type, &audio), S_OK);
        ExpectType(type, testCase.Type);
    }
}

// A_MS/ACM goes out as stored: the subtype its wFormatTag (a
// WAVEFORMATEXTENSIBLE's SubFormat at 24), the block the stored structure.
// TrueHD is a plain WAVEFORMATEX, ALAC one with its configuration after it.
TEST(AudioMediaTypeTest, CodecsWindowsPlaysGiveTheirTypeAndBlock) {
    // MS ADPCM: cbSize 4, wSamplesPerBlock 0x03F4, wNumCoef 0 (cut short for the test).
    ExpectedBlock adpcm(22);
    // 18 bytes of WAVEFORMATEX and the four that cbSize announces, 22 in all. The tag 0x0002
    // becomes the subtype 00000002.
    adpcm.U16(0, 0x0002).U16(2, 2).U32(4, 44100).U32(8, 16000).U16(12, 1024).U16(14, 4).U16(16, 4).U16(18, 0x03F4);
    ExpectedBlock extensibleWma(40);
    // Tag 0xFFFE says that the real format is in SubFormat at 24. Its first bytes 0x62, 0x01 are
    // 0x0162 little-endian, and that is the subtype expected, not one made from 0xFFFE.
    extensibleWma.U16(0, 0xFFFE).U16(2, 6).U32(4, 48000).U32(8, 24000).U16(12, 4096).U16(14, 24).U16(16, 22);
    extensibleWma.U16(18, 24).U32(20, 0x3F).Raw(24, {0x62, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    const std::vector<uint8_t> alacConfig = Sequence(24, 0x40);
    auto stored = [](const std::vector<uint8_t>& bytes) {
        // Channels, rate and bits differ on purpose from the stored structures: the WMA one says 6
        // channels at 48000 Hz. The expected block is the stored one, so a builder that filled in
        // the track's values would fail.
        AudioTrackInfo audio = Sound(2, 44100, 4);
        audio.ExtraData = bytes.data();
        audio.ExtraSize = static_cast<int32_t>(bytes.size());
        return audio;
    };
    AudioTrackInfo alac = Sound(2, 44100, 16);
    // 24 bytes of configuration behind an 18-byte WAVEFORMATEX give 42. Here the WAVEFORMATEX is
    // built from the track, whereas the two ACM cases have theirs stored.
    alac.ExtraData = alacConfig.data();
    alac.ExtraSize = static_cast<int32_t>(alacConfig.size());
    const struct {
        const char* Name;
        int32_t Codec;
        AudioTrackInfo Audio;
        Expected Type;
    } cases[] = {
        {"MS ADPCM", MKV_CODEC_ACM, stored(adpcm.Bytes),
         {kAudio, "{00000002-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx, adpcm.Bytes, TRUE}},
        {"WMA Pro in a WAVEFORMATEXTENSIBLE", MKV_CODEC_ACM, stored(extensibleWma.Bytes),
         {kAudio, "{00000162-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx, extensibleWma.Bytes, TRUE}},
        {"TrueHD", MKV_CODEC_TRUEHD, Sound(8, 48000, 24),
         {kAudio, "{EB27CEC4-163E-4CA3-8B74-8E25F91B517E}", kFormatWaveFormatEx, WaveFormat(18, 0, Sound(8, 48000, 24), 0).Bytes,
          TRUE}},
        {"ALAC with its configuration", MKV_CODEC_ALAC, alac,
         {kAudio, "{00006C61-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx,
          WaveFormat(18 + 24, 0x6C61, alac, 24).Raw(18, alacConfig).Bytes, TRUE}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        AudioTrackInfo audio = testCase.Audio;
        CMediaType type;
        ASSERT_EQ(BuildAudioMediaType(testCase.Codec, &type, &audio), S_OK);
        ExpectType(type, testCase.Type);
    }
    // A record built elsewhere without its structure, or an extensible one cut before its SubFormat.
    AudioTrackInfo none = Sound(2, 44100, 4);
    // SubFormat covers 24 to 39, so an extensible structure needs 40 bytes and 39 leave the GUID
    // one byte short. The vector has a name because stored keeps a pointer to its bytes.
    const std::vector<uint8_t> cutBytes(extensibleWma.Bytes.begin(), extensibleWma.Bytes.begin() + 39);
    AudioTrackInfo cut = stored(cutBytes);
    // Pointers in the list, so the builder works on none and cut themselves and no further copies
    // are made.
    for (AudioTrackInfo* refused : {&none, &cut}) {
        CMediaType type;
        EXPECT_EQ(BuildAudioMediaType(MKV_CODEC_ACM, &type, refused), E_NOTIMPL);
    }
}

TEST(AudioMediaTypeTest, PcmOfADepthNoStreamHasGetsNoType) {
    // Integer PCM of 12 or 40 bits and float of 16 bits are refused, while 16-bit integer and 32
    // and 64-bit float are accepted above, so the depth is judged together with the kind. The last
    // row has a good depth and fails for its channel count of 0.
    const struct {
        const char* Name;
        AudioTrackInfo Audio;
    } cases[] = {
        {"no BitDepth", Sound(2, 48000, 0, kPcmIntegerLittleEndian)},
        {"12 bits", Sound(2, 48000, 12, kPcmIntegerLittleEndian)},
        {"40 bits", Sound(2, 48000, 40, kPcmIntegerBigEndian)},
        {"16-bit float", Sound(2, 48000, 16, kPcmFloat)},
        {"no channels", Sound(0, 48000, 16, kPcmIntegerLittleEndian)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        AudioTrackInfo audio = testCase.Audio;
        CMediaType type;
        EXPECT_EQ(BuildAudioMediaType(MKV_CODEC_PCM, &type, &audio), E_NOTIMPL);
    }
}

TEST(AudioMediaTypeTest, AlternateDtsTypeOnlyForDts) {
    const AudioTrackInfo audio = Sound(6, 48000, 24);
    CMediaType type;
    ASSERT_EQ(BuildAlternateDtsMediaType(&type, &audio, MKV_CODEC_DTS), S_OK);
    // The block is the one the DTS case of the first audio test expects; the two types differ in
    // their subtype alone.
    ExpectType(type, {kAudio, "{27D49720-91A6-4962-AAB8-D957CC82F4DD}", kFormatWaveFormatEx,
                      WaveFormat(18, 0, audio, 0).Bytes, TRUE});
    // The same track as before, so it is the codec that decides whether there is an alternate.
    for (int32_t codec : {MKV_CODEC_AC3, MKV_CODEC_AAC, MKV_CODEC_MPEG_AUDIO}) {
        CMediaType other;
        EXPECT_EQ(BuildAlternateDtsMediaType(&other, &audio, codec), E_NOTIMPL) << codec;
    }
    CMediaType none;
    EXPECT_EQ(BuildAlternateDtsMediaType(&none, nullptr, MKV_CODEC_DTS), E_INVALIDARG);
}

// Float PCM's second type: the very block of its first, under the PCM
// subtype renderers register with the filter mapper; no other track has one.
TEST(AudioMediaTypeTest, AlternateFloatTypeIsTheSameBlockUnderThePcmSubtype) {
    for (const AudioTrackInfo& audio : {Sound(2, 48000, 32, kPcmFloat), Sound(1, 44100, 64, kPcmFloat)}) {
        SCOPED_TRACE(audio.BitDepth);
        // The loop variable is a reference to const, and the first builder needs a track it may
        // write to. The alternate builder is given the const one.
        AudioTrackInfo track = audio;
        CMediaType first;
        ASSERT_EQ(BuildAudioMediaType(MKV_CODEC_PCM, &first, &track), S_OK);
        CMediaType second;
        ASSERT_EQ(BuildAlternateFloatMediaType(&second, &audio, MKV_CODEC_PCM), S_OK);
        // The expected block is read out of the first type and not written out, because the rule
        // under test is that the two are equal. The layout itself is checked by the float rows
        // further up.
        ExpectType(second, {kAudio, "{00000001-0000-0010-8000-00AA00389B71}", kFormatWaveFormatEx,
                            std::vector<uint8_t>(first.pbFormat, first.pbFormat + first.cbFormat), TRUE});
    }
    // The two refusals that follow change one condition each: an integer track with the PCM codec,
    // then a float track with another codec.
    const AudioTrackInfo integer = Sound(2, 48000, 16, kPcmIntegerLittleEndian);
    CMediaType other;
    EXPECT_EQ(BuildAlternateFloatMediaType(&other, &integer, MKV_CODEC_PCM), E_NOTIMPL);
    const AudioTrackInfo floatTrack = Sound(2, 48000, 32, kPcmFloat);
    EXPECT_EQ(BuildAlternateFloatMediaType(&other, &floatTrack, MKV_CODEC_AAC), E_NOTIMPL);
    EXPECT_EQ(BuildAlternateFloatMediaType(&other, nullptr, MKV_CODEC_PCM), E_INVALIDARG);
}

// Checks the two bytes that stand in for a missing AudioSpecificConfig. They are object type << 11
// | rate index << 7 | channel configuration << 3, high byte first: 2, 3 and 6 give 0x1000 + 0x180
// + 0x30 = 0x11B0.
TEST(AudioMediaTypeTest, AacConfigNeedsATableRateAndChannelCount) {
    // 22000 is refused because the table has 22050 and no nearest match is taken. Channel
    // configuration 7 means 8 channels, which leaves no number for 7 channels. Rate index 0 for
    // 96000 and 12 for 7350 are the two ends of the table.
    const struct {
        int32_t Rate;
        int32_t Channels;
        int32_t Profile;
        bool Built;
        uint8_t First, Second;
    } cases[] = {
        {96000, 1, 2, true, 0x10, 0x08}, {7350, 2, 2, true, 0x16, 0x10}, {48000, 6, 2, true, 0x11, 0xB0},
        {48000, 8, 2, true, 0x11, 0xB8},  // 8 channels are configuration 7
        {48000, 2, 5, true, 0x29, 0x90},  // SBR as audioObjectType 5
        {22000, 2, 2, false, 0, 0},       {48000, 7, 2, false, 0, 0}, {48000, 0, 2, false, 0, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.Rate) + " Hz, " + std::to_string(testCase.Channels) + " channels");
        AudioTrackInfo audio = Sound(testCase.Channels, testCase.Rate, 0, testCase.Profile);
        // Writes the two bytes and their size into the track itself, which is why audio is a
        // fresh, writable track for each case.
        EXPECT_EQ(BuildAacConfig(&audio), testCase.Built);
        if (testCase.Built) {
            EXPECT_EQ(audio.PrivateSize, 2);
            EXPECT_EQ(audio.PrivateData[0], testCase.First);
            EXPECT_EQ(audio.PrivateData[1], testCase.Second);
        } else {
            // A refusal must leave the track without a config. The media type builder then finds
            // none either and answers E_UNEXPECTED, unlike the E_NOTIMPL for a codec it doesn't
            // know.
            EXPECT_EQ(audio.PrivateSize, 0);
            CMediaType type;
            EXPECT_EQ(BuildAudioMediaType(MKV_CODEC_AAC, &type, &audio), E_UNEXPECTED);
        }
    }
}

TEST(AudioMediaTypeTest, AacSamplingRateComesFromTheConfigWhenTheTrackHasNone) {
    auto withConfig = [](int32_t rate, std::vector<uint8_t> config) {
        AudioTrackInfo audio = Sound(2, rate, 0, 2);
        // An empty vector may return a null pointer from data(), and memcpy must not be given one
        // even for a length of 0.
        if (!config.empty()) std::memcpy(audio.PrivateData, config.data(), config.size());
        audio.PrivateSize = static_cast<int32_t>(config.size());
        return audio;
    };
    // The index is the 4 bits after the 5-bit object type. In 0x14 0x10 they are 1000, so index 8
    // and 16000 Hz. Index 15 means that the rate itself follows in 24 bits: 0x17 0x80 0x3E 0x80
    // yields 0x007D00, 32000. Object type 31 is an escape with 6 more bits before the index, so
    // 0xF8 0x0E yields index 7, 22050. Index 13 is reserved and falls back to 48000, as does a
    // missing config.
    const struct {
        const char* Name;
        AudioTrackInfo Audio;
        int32_t Rate;
    } cases[] = {
        {"the track's rate wins", withConfig(44100, {0x11, 0x90}), 44100},
        {"index 3 of the config", withConfig(0, {0x11, 0x90}), 48000},
        {"index 8 of the config", withConfig(0, {0x14, 0x10}), 16000},
        {"an explicit 24-bit rate", withConfig(0, {0x17, 0x80, 0x3E, 0x80, 0x10}), 32000},
        {"an escaped object type", withConfig(0, {0xF8, 0x0E, 0x00}), 22050},
        {"no config", withConfig(0, {}), 48000},
        {"a reserved index", withConfig(0, {0x16, 0x90}), 48000},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(AacSamplingRate(&testCase.Audio), testCase.Rate);
    }
}

TEST(AudioMediaTypeTest, RefusesUnknownCodecsAndMissingParts) {
    AudioTrackInfo audio = Sound(2, 48000, 16);
    CMediaType type;
    // The track would do for an audio codec, so the refusal comes from the video codec alone. The
    // two calls after it lack the track and the output type in turn, and both are answered with
    // E_INVALIDARG.
    EXPECT_EQ(BuildAudioMediaType(MKV_CODEC_MPEG2, &type, &audio), E_NOTIMPL);
    EXPECT_EQ(BuildAudioMediaType(MKV_CODEC_AC3, &type, nullptr), E_INVALIDARG);
    EXPECT_EQ(BuildAudioMediaType(MKV_CODEC_AC3, nullptr, &audio), E_INVALIDARG);
}

// --------------------------------------------------------------- subtitles

SubtitleTrackInfo Caption(const char* language, const std::u16string& name, const std::vector<uint8_t>* codecPrivate) {
    SubtitleTrackInfo subtitle{};
    // Copies at most four characters and no terminator. A 3-letter code is ended by the zero
    // already in the field, while engl fills all four places and has no end mark.
    std::memcpy(subtitle.Language, language, std::min<size_t>(4, std::strlen(language)));
    // The name is copied in UTF-16 units of two bytes, so 200 characters take 400. Its end is
    // marked by the zeros the struct started with, and the caller must keep it within the Name
    // array.
    std::memcpy(subtitle.Name, name.data(), name.size() * sizeof(char16_t));
    if (codecPrivate != nullptr) {
        // Kept as a pointer, not copied, so the vector passed in must live as long as the track is
        // used.
        subtitle.PrivateData = codecPrivate->data();
        subtitle.PrivateSize = static_cast<int32_t>(codecPrivate->size());
    }
    return subtitle;
}

// SUBTITLEINFO: dwOffset 0 (520), IsoLang 4, TrackName 8; CodecPrivate from 520.
ExpectedBlock SubtitleInfo(const char* language, const std::u16string& name, const std::vector<uint8_t>* codecPrivate) {
    // 520 is 4 bytes of offset, 4 of language and 256 UTF-16 units of name. The CodecPrivate is
    // appended to it: 1,000 bytes of script header make a block of 1520.
    ExpectedBlock block(520 + (codecPrivate ? codecPrivate->size() : 0));
    // The offset is written even when there is no CodecPrivate. It then equals the size of the
    // block.
    block.U32(0, 520);
    // Stops at the terminator or after four letters, so it matches what Caption stores for both
    // eng and engl.
    for (size_t index = 0; index < 4 && language[index] != '\0'; ++index) block.Bytes[4 + index] = static_cast<uint8_t>(language[index]);
    // Each unit takes two bytes, low byte first. The last of 200 characters stands at 8 + 2 * 199
    // = 406.
    for (size_t index = 0; index < name.size(); ++index) block.U16(8 + 2 * index, name[index]);
    if (codecPrivate) block.Raw(520, *codecPrivate);
    return block;
}

TEST(SubtitleMediaTypeTest, EachCodecGivesItsTypeAndBlock) {
    const std::vector<uint8_t> scriptHeader = Sequence(1000, 0x20);
    const std::vector<uint8_t> usfHeader{'<', '?', 'x', 'm', 'l', '>'};
    // A character outside ASCII, so a name that was narrowed to single bytes on its way would not
    // pass.
    const std::u16string longName(200, u'\u00E9');
    // Language, name and private data of a row go both into the track and into the expected block,
    // so a new row needs nothing else but its subtype.
    const struct {
        const char* Name;
        int32_t Codec;
        const char* Language;
        std::u16string TrackName;
        const std::vector<uint8_t>* Private;
        std::string Subtype;
    } cases[] = {
        {"UTF-8 without CodecPrivate", MKV_CODEC_TEXT_UTF8, "eng", u"English", nullptr,
         "{87C0B230-03A8-4FDF-8010-B27A5848200D}"},
        {"SSA", MKV_CODEC_TEXT_SSA, "ger", u"Deutsch", &scriptHeader, "{3020560F-255A-4DDC-806E-6C5CC6DCD70A}"},
        {"ASS with a 1,000-byte script header", MKV_CODEC_TEXT_ASS, "fre", u"", &scriptHeader,
         "{326444F7-686F-47FF-A4B2-C8C96307B4C2}"},
        {"USF, a 4-letter language unterminated", MKV_CODEC_TEXT_USF, "engl", u"Universal", &usfHeader,
         "{B753B29A-0A96-45BE-985F-68351D9CAB90}"},
        {"a 200-character name", MKV_CODEC_TEXT_UTF8, "", longName, nullptr, "{87C0B230-03A8-4FDF-8010-B27A5848200D}"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const SubtitleTrackInfo subtitle = Caption(testCase.Language, testCase.TrackName, testCase.Private);
        CMediaType type;
        ASSERT_EQ(BuildSubtitleMediaType(testCase.Codec, &type, &subtitle), S_OK);
        ExpectType(type, {kSubtitle, testCase.Subtype, kFormatSubtitleInfo,
                          SubtitleInfo(testCase.Language, testCase.TrackName, testCase.Private).Bytes, TRUE});
    }
}

// The bitmap and WebVTT subtitles: MEDIATYPE_Subtitle with Media
// Foundation's subtypes and a SUBTITLEINFO; then every codec but USF offers
// Media Foundation's own pairing, MFMediaType_Subtitle, with the same block.
TEST(SubtitleMediaTypeTest, NewCodecsAndMediaFoundationsPairing) {
    const std::string mfSubtitle = "{A6D13581-ED50-4E65-AE08-26065576AACC}";
    const std::string pgs = "{71F40E4A-1278-4442-B30D-39DD1D7722BC}";
    const std::string vobSub = "{6B8E40F4-8D2C-4CED-AD91-5960E45B4433}";
    const std::string webVtt = "{C886D215-F485-40BB-8DB6-FADBC619A45D}";
    const std::string srt = "{5E467F2E-77CA-4CA5-8391-D142ED4B76C8}";
    const std::string ssa = "{57176A1B-1A9E-4EEA-ABEF-C61760198AC4}";
    const std::string idx = "size: 720x480\npalette: 000000, ffffff\n";
    const std::vector<uint8_t> idxHeader(idx.begin(), idx.end());
    const std::string vtt = "WEBVTT\n";
    const std::vector<uint8_t> vttHeader(vtt.begin(), vtt.end());
    // For PGS, VobSub and WebVTT both types share one subtype and differ in the major type. The
    // text formats change the subtype too, and SSA and ASS, told apart by the first type, both
    // become the same ssa in the second.
    const struct {
        const char* Name;
        int32_t Codec;
        const std::vector<uint8_t>* Private;
        std::string FirstMajor, FirstSubtype, MediaFoundationSubtype;
    } cases[] = {
        {"PGS", MKV_CODEC_PGS, nullptr, kSubtitle, pgs, pgs},
        {"VobSub with its .idx header", MKV_CODEC_VOBSUB, &idxHeader, kSubtitle, vobSub, vobSub},
        {"WebVTT with its header", MKV_CODEC_WEBVTT, &vttHeader, kSubtitle, webVtt, webVtt},
        {"UTF-8 text: SRT", MKV_CODEC_TEXT_UTF8, nullptr, kSubtitle, "{87C0B230-03A8-4FDF-8010-B27A5848200D}", srt},
        {"plain text: SRT", MKV_CODEC_TEXT_ASCII, nullptr, kText, kNull, srt},
        {"SSA", MKV_CODEC_TEXT_SSA, &vttHeader, kSubtitle, "{3020560F-255A-4DDC-806E-6C5CC6DCD70A}", ssa},
        {"ASS: SSA", MKV_CODEC_TEXT_ASS, &vttHeader, kSubtitle, "{326444F7-686F-47FF-A4B2-C8C96307B4C2}", ssa},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const SubtitleTrackInfo subtitle = Caption("eng", u"Signs", testCase.Private);
        const std::vector<uint8_t> block = SubtitleInfo("eng", u"Signs", testCase.Private).Bytes;
        CMediaType first;
        ASSERT_EQ(BuildSubtitleMediaType(testCase.Codec, &first, &subtitle), S_OK);
        // Plain text is left out here because its first type has no SUBTITLEINFO to compare with
        // block. The last test checks that type.
        if (testCase.Codec != MKV_CODEC_TEXT_ASCII) {
            ExpectType(first, {testCase.FirstMajor, testCase.FirstSubtype, kFormatSubtitleInfo, block, TRUE});
        }
        CMediaType later;
        ASSERT_EQ(BuildMediaFoundationSubtitleType(testCase.Codec, &later, &subtitle), S_OK);
        // The block is the same one the first type has. For plain text this is the type that
        // brings the language and track name along, since its first type carries no block.
        ExpectType(later, {mfSubtitle, testCase.MediaFoundationSubtype, kFormatSubtitleInfo, block, TRUE});
    }
    const SubtitleTrackInfo usf = Caption("eng", u"", nullptr);
    CMediaType none;
    // The same track serves three refusals: USF, which has a first type but no second, then a
    // codec that isn't a subtitle, and finally no track at all with a codec that is otherwise
    // accepted.
    EXPECT_EQ(BuildMediaFoundationSubtitleType(MKV_CODEC_TEXT_USF, &none, &usf), E_NOTIMPL);
    EXPECT_EQ(BuildMediaFoundationSubtitleType(MKV_CODEC_AC3, &none, &usf), E_NOTIMPL);
    EXPECT_EQ(BuildMediaFoundationSubtitleType(MKV_CODEC_PGS, &none, nullptr), E_INVALIDARG);
}

TEST(SubtitleMediaTypeTest, PlainTextHasNoFormatBlockAndOtherCodecsNone) {
    const SubtitleTrackInfo subtitle = Caption("eng", u"Text", nullptr);
    CMediaType text;
    ASSERT_EQ(BuildSubtitleMediaType(MKV_CODEC_TEXT_ASCII, &text, &subtitle), S_OK);
    // An empty Block means that the built type must have a format block of size 0; the byte loop
    // then has nothing to compare. The language and name given to the track go nowhere in this
    // type.
    ExpectType(text, {kText, kNull, kFormatNone, {}, TRUE});
    CMediaType other;
    EXPECT_EQ(BuildSubtitleMediaType(MKV_CODEC_AC3, &other, &subtitle), E_NOTIMPL);
    EXPECT_EQ(BuildSubtitleMediaType(MKV_CODEC_TEXT_UTF8, &other, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace QuorTest
