#include "VideoPictureFields.h"

#include <cstddef>
#include <iterator>

namespace {

// ITU-T H.273 codes, and the Media Foundation value each stands for.
struct CodeMapping {
    uint32_t Code;
    DWORD Value;
};

DWORD LookUp(const CodeMapping* table, size_t count, uint32_t code) {
    for (size_t index = 0; index < count; ++index) {
        if (table[index].Code == code) return table[index].Value;
    }
    return 0;
}

// MatrixCoefficients. BT.2020's constant-luminance form (10) has no matrix of
// its own in Media Foundation; 0 (GBR), FCC (4) and the YCgCo and ICtCp
// forms have none either.
constexpr uint32_t kMatrixBt2020NonConstant = 9;
constexpr CodeMapping kMatrices[] = {
    {1, MFVideoTransferMatrix_BT709},
    {5, MFVideoTransferMatrix_BT601},  // BT.470 System B, G: BT.601's 625-line matrix
    {6, MFVideoTransferMatrix_BT601},  // SMPTE 170M
    {7, MFVideoTransferMatrix_SMPTE240M},
};
// Media Foundation names BT.2020's matrix by the bit depth it is used with.
constexpr uint32_t kTwelveBits = 12;

// Matroska's Range: 1 broadcast, 2 full; 3 (as the matrix and transfer say) has no value.
constexpr CodeMapping kRanges[] = {
    {1, MFNominalRange_16_235},
    {2, MFNominalRange_0_255},
};

// Primaries. Generic film (8) and Display P3 (12) have no value in mfobjects.h.
constexpr CodeMapping kPrimaries[] = {
    {1, MFVideoPrimaries_BT709},      {4, MFVideoPrimaries_BT470_2_SysM}, {5, MFVideoPrimaries_BT470_2_SysBG},
    {6, MFVideoPrimaries_SMPTE170M},  {7, MFVideoPrimaries_SMPTE240M},    {9, MFVideoPrimaries_BT2020},
    {10, MFVideoPrimaries_XYZ},       {11, MFVideoPrimaries_DCI_P3},      {22, MFVideoPrimaries_EBU3213},
};

// TransferCharacteristics. SMPTE 170M (6) and BT.2020's two (14, 15) use
// BT.709's curve; SMPTE ST 428 (17) is a pure 2.6 gamma. IEC 61966-2-4
// (11) and BT.1361 (12) have no value.
constexpr CodeMapping kTransfers[] = {
    {1, MFVideoTransFunc_709},      {4, MFVideoTransFunc_22},      {5, MFVideoTransFunc_28},
    {6, MFVideoTransFunc_709},      {7, MFVideoTransFunc_240M},    {8, MFVideoTransFunc_10},
    {9, MFVideoTransFunc_Log_100},  {10, MFVideoTransFunc_Log_316}, {13, MFVideoTransFunc_sRGB},
    {14, MFVideoTransFunc_2020},    {15, MFVideoTransFunc_2020},   {16, MFVideoTransFunc_2084},
    {17, MFVideoTransFunc_26},      {18, MFVideoTransFunc_HLG},
};

// ChromaSitingHorz and ChromaSitingVert.
constexpr uint32_t kSitingCollocated = 1;  // left, or top
constexpr uint32_t kSitingHalf = 2;

bool KnownSiting(uint32_t siting) { return siting == kSitingCollocated || siting == kSitingHalf; }

// FlagInterlaced.
constexpr uint32_t kInterlaced = 1;
constexpr uint32_t kProgressive = 2;
constexpr uint32_t kUndetermined = 0;
// FieldOrder: the orders in which the top field is shown first, and those of an interlaced picture.
constexpr uint32_t kTopFirst = 1;
constexpr uint32_t kTopFirstSwapped = 14;
constexpr uint32_t kBottomFirst = 6;
constexpr uint32_t kBottomFirstSwapped = 9;

bool InterlacedOrder(uint32_t order) {
    return order == kTopFirst || order == kTopFirstSwapped || order == kBottomFirst || order == kBottomFirstSwapped;
}

constexpr DWORD kThreeBits = 0x7;
constexpr DWORD kFourBits = 0xF;
constexpr DWORD kFiveBits = 0x1F;

}  // namespace

PictureColour MapPictureColour(const VideoPictureInfo& picture) {
    PictureColour colour;
    if (picture.HasColour == 0) return colour;
    if (picture.MatrixCoefficients == kMatrixBt2020NonConstant) {
        colour.TransferMatrix = static_cast<DWORD>(picture.BitsPerChannel == kTwelveBits ? MFVideoTransferMatrix_BT2020_12
                                                                                        : MFVideoTransferMatrix_BT2020_10);
    } else {
        colour.TransferMatrix = LookUp(kMatrices, std::size(kMatrices), picture.MatrixCoefficients);
    }
    colour.NominalRange = LookUp(kRanges, std::size(kRanges), picture.Range);
    colour.Primaries = LookUp(kPrimaries, std::size(kPrimaries), picture.Primaries);
    colour.TransferFunction = LookUp(kTransfers, std::size(kTransfers), picture.TransferCharacteristics);
    // Both directions must be known: Media Foundation has no half-known siting.
    if (KnownSiting(picture.ChromaSitingHorz) && KnownSiting(picture.ChromaSitingVert)) {
        colour.ChromaSubsampling = MFVideoChromaSubsampling_Vertically_AlignedChromaPlanes;
        if (picture.ChromaSitingHorz == kSitingCollocated)
            colour.ChromaSubsampling |= MFVideoChromaSubsampling_Horizontally_Cosited;
        if (picture.ChromaSitingVert == kSitingCollocated)
            colour.ChromaSubsampling |= MFVideoChromaSubsampling_Vertically_Cosited;
    }
    return colour;
}

DWORD PictureControlFlags(const VideoPictureInfo& picture) {
    const PictureColour colour = MapPictureColour(picture);
    const DWORD fields = (colour.ChromaSubsampling & kFourBits) << kExtendedFormatChromaSubsamplingShift |
                         (colour.NominalRange & kThreeBits) << kExtendedFormatNominalRangeShift |
                         (colour.TransferMatrix & kThreeBits) << kExtendedFormatTransferMatrixShift |
                         (colour.Primaries & kFiveBits) << kExtendedFormatPrimariesShift |
                         (colour.TransferFunction & kFiveBits) << kExtendedFormatTransferFunctionShift;
    if (fields == 0) return 0;
    return AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | fields;
}

DWORD PictureInterlaceFlags(const VideoPictureInfo& picture) {
    // mkvmerge's --field-order stores the order alone, leaving FlagInterlaced undetermined.
    const bool interlaced = picture.FlagInterlaced == kInterlaced ||
                            (picture.FlagInterlaced == kUndetermined && picture.HasFieldOrder != 0 && InterlacedOrder(picture.FieldOrder));
    if (!interlaced || picture.FlagInterlaced == kProgressive) return 0;
    DWORD flags = AMINTERLACE_IsInterlaced | AMINTERLACE_FieldPatBothRegular | AMINTERLACE_DisplayModeBobOrWeave;
    if (picture.HasFieldOrder != 0 && (picture.FieldOrder == kTopFirst || picture.FieldOrder == kTopFirstSwapped))
        flags |= AMINTERLACE_Field1First;
    return flags;
}

bool CroppedPictureRect(const VideoTrackInfo& video, RECT* source, RECT* target) {
    const VideoPictureInfo& picture = video.Picture;
    if (picture.CropLeft == 0 && picture.CropRight == 0 && picture.CropTop == 0 && picture.CropBottom == 0) return false;
    if (video.Width <= 0 || video.Height <= 0) return false;
    const uint64_t width = static_cast<uint64_t>(video.Width);
    const uint64_t height = static_cast<uint64_t>(video.Height);
    if (uint64_t{picture.CropLeft} + picture.CropRight >= width || uint64_t{picture.CropTop} + picture.CropBottom >= height)
        return false;
    RECT cropped = {};
    cropped.left = static_cast<LONG>(picture.CropLeft);
    cropped.top = static_cast<LONG>(picture.CropTop);
    cropped.right = static_cast<LONG>(width - picture.CropRight);
    cropped.bottom = static_cast<LONG>(height - picture.CropBottom);
    *source = cropped;
    *target = cropped;
    return true;
}

void PictureAspectRatio(const VideoTrackInfo& video, int32_t displayWidth, int32_t displayHeight, DWORD* x, DWORD* y) {
    *x = static_cast<DWORD>(displayWidth);
    *y = static_cast<DWORD>(displayHeight);
    RECT source = {}, target = {};
    if (video.Picture.DisplaySizeStored != 0 || !CroppedPictureRect(video, &source, &target)) return;
    *x = static_cast<DWORD>(source.right - source.left);
    *y = static_cast<DWORD>(source.bottom - source.top);
}
