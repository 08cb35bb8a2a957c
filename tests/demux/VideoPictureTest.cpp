// The picture description of a video TrackEntry (Colour with its HDR
// metadata, crop, interlacing, stereo mode, projection) as the
// demultiplexer's record holds it, from files written byte for byte.

#include <gtest/gtest.h>

#include <cstring>

#include "DemuxTestFile.h"

namespace QuorTest {
namespace {

using namespace MatroskaId;

// Each test writes a one-track Matroska file, opens it through the demultiplexer and compares the
// picture record that comes out. PictureOf does the shared part: it puts the given elements under
// the Video element of a 160x120 track and returns the record by value, so it outlives the opened
// file. A test then checks both the values and the Has flags, which tell an absent element from
// one stored as 0.
VideoPictureInfo PictureOf(const std::vector<Bytes>& videoChildren) {
    TrackEntryFields entry = VideoTrack(1, "V_MPEG4/ISO/AVC");
    entry.CodecPrivate = Bytes{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x00, 0x00};
    entry.Video = VideoFields{160, 120, {}, {}, videoChildren};
    OpenedFile opened(SegmentFile({InfoElement({}), TracksElement({entry}), OneBlockCluster(0)}));
    EXPECT_EQ(opened.Tracks.Count, 1);
    // EXPECT_EQ records a failure but does not leave the function, so this check keeps ItemAt(0)
    // from running on an empty list. The zeroed record returned here cannot hide the problem, as
    // the test has already failed.
    if (opened.Tracks.Count != 1) return VideoPictureInfo{};
    return opened.Tracks.ItemAt(0)->Video.Picture;
}

TEST(VideoPictureTest, AnUntaggedPictureIsAllZero) {
    const VideoPictureInfo picture = PictureOf({});
    VideoPictureInfo zero{};
    // The comparison covers the whole record, so a field added later with a non-zero default fails
    // here without a new line in the test.
    EXPECT_EQ(std::memcmp(&picture, &zero, sizeof picture), 0);
}

TEST(VideoPictureTest, ColourAndItsHdrMetadataAreKeptAsStored) {
    // The eight chromaticity ids are consecutive, so + 0 to + 7 reach them in the same order as
    // Mastering[0] to Mastering[7]; the largest luminance follows at index 8.
    const VideoPictureInfo picture = PictureOf({Master(kColour, {
        UnsignedElement(kMatrixCoefficients, 9),
        UnsignedElement(kBitsPerChannel, 10),
        UnsignedElement(kChromaSitingHorz, 1),
        UnsignedElement(kChromaSitingVert, 2),
        UnsignedElement(kRange, 1),
        UnsignedElement(kTransferCharacteristics, 16),
        UnsignedElement(kPrimaries, 9),
        UnsignedElement(kMaxCll, 1000),
        UnsignedElement(kMaxFall, 400),
        Master(kMasteringMetadata, {
            FloatElement(kPrimaryRChromaticityX, 0.68), FloatElement(kPrimaryRChromaticityX + 1, 0.32),
            FloatElement(kPrimaryRChromaticityX + 2, 0.265), FloatElement(kPrimaryRChromaticityX + 3, 0.69),
            FloatElement(kPrimaryRChromaticityX + 4, 0.15), FloatElement(kPrimaryRChromaticityX + 5, 0.06),
            FloatElement(kPrimaryRChromaticityX + 6, 0.3127), FloatElement(kPrimaryRChromaticityX + 7, 0.329),
            FloatElement(kLuminanceMax, 1000.0), FloatElement(kLuminanceMin, 0.0001, 4),  // a 4-byte float
        }),
    })});
    EXPECT_EQ(picture.HasColour, 1);
    EXPECT_EQ(picture.MatrixCoefficients, 9u);
    EXPECT_EQ(picture.BitsPerChannel, 10u);
    EXPECT_EQ(picture.ChromaSitingHorz, 1u);
    EXPECT_EQ(picture.ChromaSitingVert, 2u);
    EXPECT_EQ(picture.Range, 1u);
    EXPECT_EQ(picture.TransferCharacteristics, 16u);
    EXPECT_EQ(picture.Primaries, 9u);
    EXPECT_EQ(picture.HasMaxCll, 1);
    EXPECT_EQ(picture.MaxCll, 1000u);
    EXPECT_EQ(picture.HasMaxFall, 1);
    EXPECT_EQ(picture.MaxFall, 400u);
    // One bit for each mastering value found: eight chromaticities and two luminances make ten
    // bits, 0x3FF.
    EXPECT_EQ(picture.MasteringPresent, 0x3FFu);
    const double expected[] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329, 1000.0};
    for (size_t index = 0; index < std::size(expected); ++index) EXPECT_DOUBLE_EQ(picture.Mastering[index], expected[index]);
    // The value was stored in 4 bytes, and widening it to double does not bring back the digits of
    // 0.0001 lost there. It is therefore compared as a float, apart from the nine 8-byte values
    // above.
    EXPECT_FLOAT_EQ(static_cast<float>(picture.Mastering[kMasteringLuminanceMin]), 0.0001f);
}

TEST(VideoPictureTest, AColourWithoutChildrenHasMatroskasDefaults) {
    const VideoPictureInfo picture = PictureOf({Master(kColour, std::vector<Bytes>{})});
    // The element's presence alone brings in the defaults: without a Colour the same codes are 0,
    // as the untagged picture shows.
    EXPECT_EQ(picture.HasColour, 1);
    // 2 is "unspecified" for the three H.273 codes; Range and the siting default to 0.
    EXPECT_EQ(picture.MatrixCoefficients, 2u);
    EXPECT_EQ(picture.TransferCharacteristics, 2u);
    EXPECT_EQ(picture.Primaries, 2u);
    EXPECT_EQ(picture.Range, 0u);
    EXPECT_EQ(picture.MasteringPresent, 0u);
    // MaxCLL has no default to fall back on, so its flag stays 0 even though the Colour is there.
    EXPECT_EQ(picture.HasMaxCll, 0);
}

TEST(VideoPictureTest, CropInterlacingStereoAndProjection) {
    const VideoPictureInfo picture = PictureOf({
        UnsignedElement(kPixelCropTop, 4), UnsignedElement(kPixelCropBottom, 10), UnsignedElement(kPixelCropLeft, 8),
        UnsignedElement(kPixelCropRight, 16), UnsignedElement(kFlagInterlaced, 1), UnsignedElement(kFieldOrder, 9),
        UnsignedElement(kStereoMode, 11),
        Master(kProjection, {UnsignedElement(kProjectionType, 1), FloatElement(kProjectionPoseYaw, 90.0),
                             FloatElement(kProjectionPosePitch, -45.0), FloatElement(kProjectionPoseRoll, 10.5)}),
        // A later occurrence replaces an earlier one.
        UnsignedElement(kFieldOrder, 14),
    });
    EXPECT_EQ(picture.CropTop, 4u);
    EXPECT_EQ(picture.CropBottom, 10u);
    EXPECT_EQ(picture.CropLeft, 8u);
    EXPECT_EQ(picture.CropRight, 16u);
    EXPECT_EQ(picture.FlagInterlaced, 1u);
    EXPECT_EQ(picture.HasFieldOrder, 1);
    EXPECT_EQ(picture.FieldOrder, 14u);
    EXPECT_EQ(picture.HasStereoMode, 1);
    EXPECT_EQ(picture.StereoMode, 11u);
    EXPECT_EQ(picture.HasProjection, 1);
    EXPECT_EQ(picture.ProjectionType, 1u);
    EXPECT_DOUBLE_EQ(picture.ProjectionPoseYaw, 90.0);
    EXPECT_DOUBLE_EQ(picture.ProjectionPosePitch, -45.0);
    EXPECT_DOUBLE_EQ(picture.ProjectionPoseRoll, 10.5);
    // The list holds no Colour, and filling the other fields must not set its flag.
    EXPECT_EQ(picture.HasColour, 0);
}

TEST(VideoPictureTest, AValueNoCodeCanBeIsKeptAsTheLargestCode) {
    // The low 32 bits of 2^32 + 1 would read as BT.709.
    const VideoPictureInfo picture =
        PictureOf({Master(kColour, {UnsignedElement(kMatrixCoefficients, 0x100000001ull)})});
    // A value too large for the 32-bit field is clamped, not truncated, so it cannot pass for a
    // real code.
    EXPECT_EQ(picture.MatrixCoefficients, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace QuorTest
