// quor-colour-layout-check: the dwControlFlags the media-type builders
// write for tagged pictures, read back through the Windows SDK's own
// DXVA_ExtendedFormat (dxva.h) and compared with the SDK's Media Foundation
// values (mfobjects.h), so that the bit layout the builders use is the one
// of Microsoft's headers, not only of their documentation. A line a case,
// "ok" or what differs. Windows only (Wine in the tests).
// Exit status 0 when every case holds, 1 otherwise.

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <dxva.h>
#include <mfobjects.h>

#include "VideoPictureFields.h"

namespace {

struct Case {
    const char* Name;
    uint32_t Matrix, Range, Transfer, Primaries, Horizontal, Vertical, Bits;
    DWORD Subsampling, NominalRange, TransferMatrix, VideoPrimaries, TransferFunction;
};

const Case kCases[] = {
    {"BT.709, left collocated, half", 1, 1, 1, 1, 1, 2, 8, MFVideoChromaSubsampling_MPEG2, MFNominalRange_16_235,
     MFVideoTransferMatrix_BT709, MFVideoPrimaries_BT709, MFVideoTransFunc_709},
    {"HDR10", 9, 1, 16, 9, 1, 2, 10, MFVideoChromaSubsampling_MPEG2, MFNominalRange_16_235,
     MFVideoTransferMatrix_BT2020_10, MFVideoPrimaries_BT2020, MFVideoTransFunc_2084},
    {"HLG, full range, 12 bits, both collocated", 9, 2, 18, 9, 1, 1, 12, MFVideoChromaSubsampling_Cosited,
     MFNominalRange_0_255, MFVideoTransferMatrix_BT2020_12, MFVideoPrimaries_BT2020, MFVideoTransFunc_HLG},
    {"SMPTE 170M, both half", 6, 1, 6, 6, 2, 2, 8, MFVideoChromaSubsampling_MPEG1, MFNominalRange_16_235,
     MFVideoTransferMatrix_BT601, MFVideoPrimaries_SMPTE170M, MFVideoTransFunc_709},
};

}  // namespace

int main() {
    // Byte for byte the expected text: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    int failures = 0;
    for (const Case& c : kCases) {
        VideoPictureInfo picture{};
        picture.HasColour = 1;
        picture.MatrixCoefficients = c.Matrix;
        picture.Range = c.Range;
        picture.TransferCharacteristics = c.Transfer;
        picture.Primaries = c.Primaries;
        picture.ChromaSitingHorz = c.Horizontal;
        picture.ChromaSitingVert = c.Vertical;
        picture.BitsPerChannel = c.Bits;
        const DWORD flags = PictureControlFlags(picture);
        DXVA_ExtendedFormat format;
        static_assert(sizeof format == sizeof flags, "DXVA_ExtendedFormat is one DWORD");
        std::memcpy(&format, &flags, sizeof flags);
        const bool holds = format.SampleFormat == (AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT) &&
                           format.VideoChromaSubsampling == c.Subsampling && format.NominalRange == c.NominalRange &&
                           format.VideoTransferMatrix == c.TransferMatrix && format.VideoLighting == 0 &&
                           format.VideoPrimaries == c.VideoPrimaries && format.VideoTransferFunction == c.TransferFunction;
        if (holds) {
            std::printf("ok    %s\n", c.Name);
        } else {
            ++failures;
            std::printf("FAIL  %s: 0x%08lX: flags %u, subsampling %u, range %u, matrix %u, lighting %u, primaries %u, transfer %u\n",
                        c.Name, static_cast<unsigned long>(flags), static_cast<unsigned>(format.SampleFormat),
                        static_cast<unsigned>(format.VideoChromaSubsampling), static_cast<unsigned>(format.NominalRange),
                        static_cast<unsigned>(format.VideoTransferMatrix), static_cast<unsigned>(format.VideoLighting),
                        static_cast<unsigned>(format.VideoPrimaries), static_cast<unsigned>(format.VideoTransferFunction));
        }
    }
    return failures == 0 ? 0 : 1;
}
