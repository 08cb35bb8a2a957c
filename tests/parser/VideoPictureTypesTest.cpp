// What the builders make of a track's picture description, read back from
// the format blocks by offset, as Microsoft lays them out: VIDEOINFOHEADER2
// (and MPEG2VIDEOINFO's hdr) rcSource 0, rcTarget 16, dwInterlaceFlags 48,
// dwPictAspectRatioX 56 and Y 60, dwControlFlags 64; VIDEOINFOHEADER
// rcSource 0, rcTarget 16. dwControlFlags: AMCONTROL_USED 0x1,
// AMCONTROL_COLORINFO_PRESENT 0x80, and DXVA_ExtendedFormat's fields from bit
// 8 (chroma siting, 4 bits), 12 (nominal range, 3), 15 (transfer matrix, 3),
// 22 (primaries, 5) and 27 (transfer function, 5), in mfobjects.h's values.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormatBytes.h"
#include "MediaTypeBuilders.h"
#include "VideoPictureFields.h"

namespace QuorTest {
namespace {

// Reads four bytes, lowest first: 81 A5 80 28 gives 0x2880A581.
uint32_t U32At(const std::vector<uint8_t>& block, size_t offset) {
    EXPECT_LE(offset + 4, block.size());
    // EXPECT_LE only records a failure and goes on, and a fatal ASSERT cannot be used in a
    // function that returns a value. This return keeps the read inside a block that is too short.
    if (offset + 4 > block.size()) return 0;
    return static_cast<uint32_t>(block[offset]) | static_cast<uint32_t>(block[offset + 1]) << 8 |
           static_cast<uint32_t>(block[offset + 2]) << 16 | static_cast<uint32_t>(block[offset + 3]) << 24;
}

// Members are in the order of a Windows RECT, which RectAt relies on when it fills them from
// consecutive offsets.
struct Rect {
    uint32_t Left, Top, Right, Bottom;
    bool operator==(const Rect& other) const {
        return Left == other.Left && Top == other.Top && Right == other.Right && Bottom == other.Bottom;
    }
};

// Four values of four bytes each: for rcTarget at 16, the offsets read are 16, 20, 24 and 28.
Rect RectAt(const std::vector<uint8_t>& block, size_t offset) {
    return Rect{U32At(block, offset), U32At(block, offset + 4), U32At(block, offset + 8), U32At(block, offset + 12)};
}

// GoogleTest uses this to print both rectangles as numbers when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << "(" << rect.Left << "," << rect.Top << "," << rect.Right << "," << rect.Bottom << ")";
}

// Everything not set here is zero, so the picture starts with no colour, crop, interlacing or
// field order, and each test adds just what it examines.
VideoTrackInfo Picture160x120() {
    VideoTrackInfo video{};
    video.Width = 160;
    video.Height = 120;
    video.DisplayWidth = 160;
    video.DisplayHeight = 120;
    // In nanoseconds: 40 ms a frame, or 25 frames a second.
    video.DefaultDuration = 40000000;
    return video;
}

// A codec of each VIDEOINFOHEADER2-based type, as the builders need it.
struct VideoInfo2Codec {
    const char* Name;
    int32_t Codec;
};
// Both format structures are covered because the fields under test sit at the same offsets in
// each, so one set of expected values serves all five codecs.
constexpr VideoInfo2Codec kVideoInfo2Codecs[] = {
    {"MPEG-2 (MPEG2VIDEOINFO)", MKV_CODEC_MPEG2}, {"AVC (MPEG2VIDEOINFO)", MKV_CODEC_AVC},
    {"VP9 (VIDEOINFOHEADER2)", MKV_CODEC_VP9},    {"VFW (VIDEOINFOHEADER2)", MKV_CODEC_VFW},
    {"MJPEG (VIDEOINFOHEADER2)", MKV_CODEC_MJPEG},
};

// Takes the track by value: what a codec needs in addition stays in this copy and does not reach
// the next codec in the caller's loop.
std::vector<uint8_t> BuildBlock(VideoTrackInfo video, int32_t codec) {
    if (codec == MKV_CODEC_AVC) video.NalLengthSize = 4;
    if (codec == MKV_CODEC_VFW) {
        // The private data of a VFW track is a BITMAPINFOHEADER. Its first field is its own size,
        // 40, which fits in the lowest byte, and the compression code is at offset 16. The rest
        // stays zero.
        std::vector<uint8_t> bitmap(40, 0);
        bitmap[0] = 40;
        std::memcpy(bitmap.data() + 16, "cvid", 4);
        std::memcpy(video.PrivateData, bitmap.data(), bitmap.size());
        video.PrivateSize = 40;
    }
    CMediaType type;
    EXPECT_EQ(BuildVideoMediaType(&type, &video, codec), S_OK);
    return FormatOf(type);
}

// Takes the values as the track stores them, not those of DXVA_ExtendedFormat. HasColour is set
// whatever they are, so a case can have colour information of which nothing maps. All seven
// arguments have the same type, so a swapped pair compiles: the order is matrix, range, transfer,
// primaries, siting, bits.
VideoPictureInfo Colour(uint32_t matrix, uint32_t range, uint32_t transfer, uint32_t primaries, uint32_t horizontal,
                        uint32_t vertical, uint32_t bits) {
    VideoPictureInfo picture{};
    picture.HasColour = 1;
    picture.MatrixCoefficients = matrix;
    picture.Range = range;
    picture.TransferCharacteristics = transfer;
    picture.Primaries = primaries;
    picture.ChromaSitingHorz = horizontal;
    picture.ChromaSitingVert = vertical;
    picture.BitsPerChannel = bits;
    return picture;
}

// The BT.709 row adds up as 5 << 8, 2 << 12, 1 << 15, 2 << 22 and 5 << 27, plus 0x81 for the two
// AMCONTROL bits: 0x2880A581. Those two bits are set only when at least one field maps, so the row
// where nothing maps expects a plain 0. Matrix 9 becomes 4 or 5 depending on the bits per channel,
// 10 or 12.
TEST(VideoPictureTypesTest, ColourGoesIntoControlFlagsInTheExtendedFormatLayout) {
    const struct {
        const char* Name;
        VideoPictureInfo Picture;
        uint32_t ControlFlags;
    } cases[] = {
        {"untagged", VideoPictureInfo{}, 0},
        // MPEG2 siting 5, 16_235 2, BT709 1, BT709 2, 709 5.
        {"BT.709, left collocated and half", Colour(1, 1, 1, 1, 1, 2, 0), 0x2880A581},
        // MPEG2 siting 5, 16_235 2, BT2020_10 4, BT2020 9, 2084 15.
        {"HDR10", Colour(9, 1, 16, 9, 1, 2, 10), 0x7A422581},
        // 0_255 1, BT2020_12 5, BT2020 9, HLG 16, no siting.
        {"HLG, full range, 12 bits", Colour(9, 2, 18, 9, 0, 0, 12), 0x82429081},
        // aligned planes only 1, 16_235 2, BT601 2, SMPTE170M 5, 709 5.
        {"SMPTE 170M, both half", Colour(6, 1, 6, 6, 2, 2, 8), 0x29412181},
        {"only the range, full", Colour(2, 2, 2, 2, 0, 0, 0), 0x00001081},
        // GBR, by matrix and transfer, IEC 61966-2-4, film, one siting: nothing maps.
        {"nothing that maps", Colour(0, 3, 11, 8, 1, 0, 0), 0},
        // Display P3 (12) has no value in mfobjects.h; BT.2020 constant luminance none either.
        {"Display P3 primaries, BT.2020 CL matrix, sRGB", Colour(10, 0, 13, 12, 0, 0, 0), 0x38000081},
        {"SMPTE ST 428 and XYZ", Colour(2, 0, 17, 10, 0, 0, 0), 0x72800081},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The flags are checked on their own first and then in each built block, which separates a
        // wrong mapping from a value written to the wrong place.
        EXPECT_EQ(PictureControlFlags(c.Picture), c.ControlFlags);
        VideoTrackInfo video = Picture160x120();
        video.Picture = c.Picture;
        for (const VideoInfo2Codec& codec : kVideoInfo2Codecs) {
            SCOPED_TRACE(codec.Name);
            EXPECT_EQ(U32At(BuildBlock(video, codec.Codec), 64), c.ControlFlags);
        }
    }
}

TEST(VideoPictureTypesTest, FieldOrderGoesIntoInterlaceFlags) {
    // AMINTERLACE_IsInterlaced 0x1 | FieldPatBothRegular 0x20 | DisplayModeBobOrWeave 0x80, Field1First 0x4.
    constexpr uint32_t kBoth = 0xA1, kTopFirst = 0xA5;
    // FlagInterlaced decides first: 2 gives no flags, whatever the field order says. With 1, the
    // order only adds Field1First. With 0, the order alone decides: 1 and 14 count as top first, 6
    // and 9 as bottom first, 0 and 2 as not interlaced. Bottom first and interlaced with an
    // unknown order both end as 0xA1.
    const struct {
        const char* Name;
        uint32_t FlagInterlaced;
        // A stored field order of 0 means progressive, so its presence needs a flag of its own.
        bool HasFieldOrder;
        uint32_t FieldOrder;
        uint32_t Flags;
    } cases[] = {
        {"untagged", 0, false, 0, 0},
        {"progressive", 2, false, 0, 0},
        {"progressive with a field order", 2, true, 1, 0},
        {"interlaced, order undetermined", 1, false, 0, kBoth},
        {"interlaced, top first", 1, true, 1, kTopFirst},
        {"interlaced, bottom first", 1, true, 6, kBoth},
        {"order only: top first (mkvmerge --field-order 1)", 0, true, 1, kTopFirst},
        {"order only: top first, bottom stored first", 0, true, 14, kTopFirst},
        {"order only: bottom first", 0, true, 6, kBoth},
        {"order only: bottom first, top stored first", 0, true, 9, kBoth},
        {"order only: progressive", 0, true, 0, 0},
        {"order only: undetermined", 0, true, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        VideoTrackInfo video = Picture160x120();
        video.Picture.FlagInterlaced = c.FlagInterlaced;
        video.Picture.HasFieldOrder = c.HasFieldOrder ? 1 : 0;
        video.Picture.FieldOrder = c.FieldOrder;
        for (const VideoInfo2Codec& codec : kVideoInfo2Codecs) {
            SCOPED_TRACE(codec.Name);
            EXPECT_EQ(U32At(BuildBlock(video, codec.Codec), 48), c.Flags);
        }
    }
}

// Left 8 and right 16 of 160 give edges 8 and 144; top 4 and bottom 10 of 120 give 4 and 110. A
// stored display size keeps the aspect at 160:120; without one it is the visible part, 136 by 106.
// A crop that leaves nothing is ignored as a whole: 100 + 60 already equals the width. Without an
// effective crop rcTarget stays empty.
TEST(VideoPictureTypesTest, CropSetsSourceAndTargetAndTheAspectOfWhatIsShown) {
    const struct {
        const char* Name;
        uint32_t Left, Top, Right, Bottom;
        bool DisplayStored;
        Rect Source, Target;
        uint32_t AspectX, AspectY;
    } cases[] = {
        {"no crop", 0, 0, 0, 0, true, {0, 0, 160, 120}, {0, 0, 0, 0}, 160, 120},
        {"cropped, display size stored", 8, 4, 16, 10, true, {8, 4, 144, 110}, {8, 4, 144, 110}, 160, 120},
        {"cropped, no display size", 8, 4, 16, 10, false, {8, 4, 144, 110}, {8, 4, 144, 110}, 136, 106},
        {"one edge", 0, 0, 0, 20, false, {0, 0, 160, 100}, {0, 0, 160, 100}, 160, 100},
        {"more than the width: ignored", 100, 0, 60, 0, false, {0, 0, 160, 120}, {0, 0, 0, 0}, 160, 120},
        {"more than the height: ignored", 0, 120, 0, 0, false, {0, 0, 160, 120}, {0, 0, 0, 0}, 160, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        VideoTrackInfo video = Picture160x120();
        video.Picture.CropLeft = c.Left;
        video.Picture.CropTop = c.Top;
        video.Picture.CropRight = c.Right;
        video.Picture.CropBottom = c.Bottom;
        // DisplayWidth and DisplayHeight stay at 160 and 120 in every row. This flag alone tells
        // the builder whether they came from the file or the aspect has to follow the crop.
        video.Picture.DisplaySizeStored = c.DisplayStored ? 1 : 0;
        for (const VideoInfo2Codec& codec : kVideoInfo2Codecs) {
            SCOPED_TRACE(codec.Name);
            const std::vector<uint8_t> block = BuildBlock(video, codec.Codec);
            EXPECT_EQ(RectAt(block, 0), c.Source);
            EXPECT_EQ(RectAt(block, 16), c.Target);
            EXPECT_EQ(U32At(block, 56), c.AspectX);
            EXPECT_EQ(U32At(block, 60), c.AspectY);
        }
        // The VIDEOINFOHEADER types (MPEG-1, and MJPEG's second) crop alike.
        CMediaType mpeg1, alternate;
        ASSERT_EQ(BuildVideoMediaType(&mpeg1, &video, MKV_CODEC_MPEG1), S_OK);
        ASSERT_EQ(BuildAlternateVfwMediaType(&alternate, &video, MKV_CODEC_MJPEG), S_OK);
        // Only the two rectangles are compared here, since VIDEOINFOHEADER has no aspect ratio
        // fields.
        for (const CMediaType* type : {&mpeg1, &alternate}) {
            const std::vector<uint8_t> block = FormatOf(*type);
            EXPECT_EQ(RectAt(block, 0), c.Source);
            EXPECT_EQ(RectAt(block, 16), c.Target);
        }
    }
}

TEST(VideoPictureTypesTest, AVideoInfoHeaderCarriesNoColourOrInterlaceFields) {
    // VIDEOINFOHEADER has neither field: its bmiHeader begins at 48, where
    // VIDEOINFOHEADER2 has dwInterlaceFlags.
    VideoTrackInfo video = Picture160x120();
    video.Picture = Colour(1, 1, 1, 1, 1, 2, 0);
    // Colour and interlacing are both set, so that there is something that could be written where
    // this structure has no room for it.
    video.Picture.FlagInterlaced = 1;
    CMediaType mpeg1;
    ASSERT_EQ(BuildVideoMediaType(&mpeg1, &video, MKV_CODEC_MPEG1), S_OK);
    const std::vector<uint8_t> block = FormatOf(mpeg1);
    // Interlace flags written as for VIDEOINFOHEADER2 would land on this size field and replace
    // the 40.
    EXPECT_EQ(U32At(block, 48), 40u);  // biSize
    EXPECT_EQ(U32At(block, 52), 160u);
}

}  // namespace
}  // namespace QuorTest
