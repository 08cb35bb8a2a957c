#pragma once
// What a track's picture description (VideoPictureInfo) becomes in a
// VIDEOINFOHEADER(2): the colour in dwControlFlags, the field order in
// dwInterlaceFlags, the crop in rcSource and rcTarget, and the aspect ratio
// of the picture shown. An untagged picture gives what the headers held
// before any of this: flags 0, rcSource the whole picture, rcTarget empty.

#include "CMediaType.h"
#include "TrackInfo.h"

// DXVA_ExtendedFormat's fields in the upper 24 bits of dwControlFlags
// (Microsoft's layout; the lowest 8 bits, its SampleFormat, carry the
// AMCONTROL_ flags): the bit where each begins and its width.
constexpr int kExtendedFormatChromaSubsamplingShift = 8;   // 4 bits
constexpr int kExtendedFormatNominalRangeShift = 12;       // 3 bits
constexpr int kExtendedFormatTransferMatrixShift = 15;     // 3 bits
constexpr int kExtendedFormatLightingShift = 18;           // 4 bits
constexpr int kExtendedFormatPrimariesShift = 22;          // 5 bits
constexpr int kExtendedFormatTransferFunctionShift = 27;   // 5 bits

// The Colour element's codes as Media Foundation's values; each code that
// has none is Unknown (0).
struct PictureColour {
    DWORD TransferMatrix = 0;     // MFVideoTransferMatrix
    DWORD NominalRange = 0;       // MFNominalRange
    DWORD Primaries = 0;          // MFVideoPrimaries
    DWORD TransferFunction = 0;   // MFVideoTransferFunction
    DWORD ChromaSubsampling = 0;  // MFVideoChromaSubsampling
};
PictureColour MapPictureColour(const VideoPictureInfo& picture);

// AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT and the mapped fields; 0
// when the track has no Colour element or none of its codes maps.
DWORD PictureControlFlags(const VideoPictureInfo& picture);

// AMINTERLACE_IsInterlaced, both fields in each sample in their regular
// pattern, bob or weave, and AMINTERLACE_Field1First when the top field is
// shown first; 0 for progressive (FlagInterlaced 2) and for undetermined
// pictures that state no interlaced field order.
DWORD PictureInterlaceFlags(const VideoPictureInfo& picture);

// The picture less its crop, in `source` and `target` alike (the same size,
// so that nothing is stretched); false, with the rectangles untouched, when
// the track crops nothing or more than its picture.
bool CroppedPictureRect(const VideoTrackInfo& video, RECT* source, RECT* target);

// The aspect ratio of the picture shown: DisplayWidth:DisplayHeight when the
// track stores both, else that of the cropped picture; without a crop,
// `displayWidth`:`displayHeight` as given.
void PictureAspectRatio(const VideoTrackInfo& video, int32_t displayWidth, int32_t displayHeight, DWORD* x, DWORD* y);
