/*
 * Names the numeric codes for a video's matrix, range, primaries, transfer curve and chroma
 * siting. The enums are unscoped, so their values convert to integers for packing into a bit
 * field, and the long prefixes keep the names apart. The numbers are stored in format blocks and
 * must not be renumbered.
 */
#pragma once
// The colour vocabulary of Media Foundation's mfobjects.h that the
// DirectShow side uses too: the fields of DXVA_ExtendedFormat, which
// VIDEOINFOHEADER2.dwControlFlags carries, take these values.

enum MFVideoTransferMatrix {
    MFVideoTransferMatrix_Unknown = 0,
    MFVideoTransferMatrix_BT709 = 1,
    MFVideoTransferMatrix_BT601 = 2,
    MFVideoTransferMatrix_SMPTE240M = 3,
    MFVideoTransferMatrix_BT2020_10 = 4,
    MFVideoTransferMatrix_BT2020_12 = 5,
};

enum MFNominalRange {
    MFNominalRange_Unknown = 0,
    // Full range, against 16 to 235 for luma in the next value; confusing them washes out or
    // crushes the picture.
    MFNominalRange_0_255 = 1,
    MFNominalRange_16_235 = 2,
    MFNominalRange_48_208 = 3,
    MFNominalRange_64_127 = 4,
};

enum MFVideoPrimaries {
    MFVideoPrimaries_Unknown = 0,
    MFVideoPrimaries_reserved = 1,
    MFVideoPrimaries_BT709 = 2,
    MFVideoPrimaries_BT470_2_SysM = 3,
    MFVideoPrimaries_BT470_2_SysBG = 4,
    MFVideoPrimaries_SMPTE170M = 5,
    MFVideoPrimaries_SMPTE240M = 6,
    MFVideoPrimaries_EBU3213 = 7,
    MFVideoPrimaries_SMPTE_C = 8,
    MFVideoPrimaries_BT2020 = 9,
    MFVideoPrimaries_XYZ = 10,
    MFVideoPrimaries_DCI_P3 = 11,
    MFVideoPrimaries_ACES = 12,
};

// Values reach 17, so a bit field holding them needs at least five bits.
enum MFVideoTransferFunction {
    MFVideoTransFunc_Unknown = 0,
    MFVideoTransFunc_10 = 1,
    MFVideoTransFunc_18 = 2,
    MFVideoTransFunc_20 = 3,
    MFVideoTransFunc_22 = 4,
    MFVideoTransFunc_709 = 5,
    MFVideoTransFunc_240M = 6,
    MFVideoTransFunc_sRGB = 7,
    MFVideoTransFunc_28 = 8,
    MFVideoTransFunc_Log_100 = 9,
    MFVideoTransFunc_Log_316 = 10,
    MFVideoTransFunc_709_sym = 11,
    MFVideoTransFunc_2020_const = 12,
    MFVideoTransFunc_2020 = 13,
    MFVideoTransFunc_26 = 14,
    MFVideoTransFunc_2084 = 15,
    MFVideoTransFunc_HLG = 16,
    MFVideoTransFunc_10_rel = 17,
};

// Unlike the other enums these are bits to combine: MPEG2 is 0x4 | 0x1 = 0x5, and Cosited is 0x4 |
// 0x2 | 0x1 = 0x7. MPEG1 equals Vertically_AlignedChromaPlanes, so a switch cannot list both.
enum MFVideoChromaSubsampling {
    MFVideoChromaSubsampling_Unknown = 0,
    MFVideoChromaSubsampling_ProgressiveChroma = 0x8,
    MFVideoChromaSubsampling_Horizontally_Cosited = 0x4,
    MFVideoChromaSubsampling_Vertically_Cosited = 0x2,
    MFVideoChromaSubsampling_Vertically_AlignedChromaPlanes = 0x1,
    MFVideoChromaSubsampling_MPEG2 = 0x5,
    MFVideoChromaSubsampling_MPEG1 = 0x1,
    MFVideoChromaSubsampling_DV_PAL = 0x6,
    MFVideoChromaSubsampling_Cosited = 0x7,
};
