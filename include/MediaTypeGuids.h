#pragma once
// Media-type identifiers of the Matroska streams that the SDK vocabulary
// lacks, as the splitter's pins offer them to a player's decoders and
// renderers. In a namespace, so that they never meet the mingw-w64
// headers' declarations of the same names on the Windows build.

#ifdef _WIN32
#include <windows.h>
#include <mmreg.h>
#else
#include "DirectShowSdk.h"
#endif

namespace QuorMedia {

#define QUOR_MEDIA_GUID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    inline constexpr GUID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}

QUOR_MEDIA_GUID(MEDIATYPE_Subtitle, 0xE487EB08, 0x6B26, 0x4BE9, 0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD);
QUOR_MEDIA_GUID(MEDIASUBTYPE_MP3, 0x00000055, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// The wave format tag 0x2001 as a subtype.
QUOR_MEDIA_GUID(MEDIASUBTYPE_DTS, 0x00002001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
QUOR_MEDIA_GUID(MEDIASUBTYPE_DTS_Alternate, 0x27D49720, 0x91A6, 0x4962, 0xAA, 0xB8, 0xD9, 0x57, 0xCC, 0x82, 0xF4, 0xDD);
QUOR_MEDIA_GUID(MEDIASUBTYPE_RAW_AAC1, 0x000000FF, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
QUOR_MEDIA_GUID(MEDIASUBTYPE_Vorbis2, 0x8D2FD10B, 0x5841, 0x4A6B, 0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9);
QUOR_MEDIA_GUID(MEDIASUBTYPE_UTF8, 0x87C0B230, 0x03A8, 0x4FDF, 0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D);
QUOR_MEDIA_GUID(MEDIASUBTYPE_SSA, 0x3020560F, 0x255A, 0x4DDC, 0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A);
QUOR_MEDIA_GUID(MEDIASUBTYPE_ASS, 0x326444F7, 0x686F, 0x47FF, 0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2);
QUOR_MEDIA_GUID(MEDIASUBTYPE_USF, 0xB753B29A, 0x0A96, 0x45BE, 0x98, 0x5F, 0x68, 0x35, 0x1D, 0x9C, 0xAB, 0x90);
// E-AC-3: mfapi.h knows this value as MFAudioFormat_Dolby_DDPlus.
QUOR_MEDIA_GUID(MEDIASUBTYPE_DOLBY_DDPLUS, 0xA7FB87AF, 0x2D02, 0x42FB, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD);
QUOR_MEDIA_GUID(FORMAT_VorbisFormat2, 0xB36E107F, 0xA938, 0x4387, 0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73);
// TrueHD: wmcodecdsp.h's MEDIASUBTYPE_DOLBY_TRUEHD.
QUOR_MEDIA_GUID(MEDIASUBTYPE_DOLBY_TRUEHD, 0xEB27CEC4, 0x163E, 0x4CA3, 0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E);
// Media Foundation's subtitle major type and subtypes (mfapi.h), which its
// own Matroska source gives subtitle tracks.
QUOR_MEDIA_GUID(MFMediaType_Subtitle, 0xA6D13581, 0xED50, 0x4E65, 0xAE, 0x08, 0x26, 0x06, 0x55, 0x76, 0xAA, 0xCC);
QUOR_MEDIA_GUID(MFSubtitleFormat_SRT, 0x5E467F2E, 0x77CA, 0x4CA5, 0x83, 0x91, 0xD1, 0x42, 0xED, 0x4B, 0x76, 0xC8);
QUOR_MEDIA_GUID(MFSubtitleFormat_SSA, 0x57176A1B, 0x1A9E, 0x4EEA, 0xAB, 0xEF, 0xC6, 0x17, 0x60, 0x19, 0x8A, 0xC4);
QUOR_MEDIA_GUID(MFSubtitleFormat_PGS, 0x71F40E4A, 0x1278, 0x4442, 0xB3, 0x0D, 0x39, 0xDD, 0x1D, 0x77, 0x22, 0xBC);
QUOR_MEDIA_GUID(MFSubtitleFormat_VobSub, 0x6B8E40F4, 0x8D2C, 0x4CED, 0xAD, 0x91, 0x59, 0x60, 0xE4, 0x5B, 0x44, 0x33);
QUOR_MEDIA_GUID(MFSubtitleFormat_WebVTT, 0xC886D215, 0xF485, 0x40BB, 0x8D, 0xB6, 0xFA, 0xDB, 0xC6, 0x19, 0xA4, 0x5D);
QUOR_MEDIA_GUID(FORMAT_SubtitleInfo, 0xA33D2F7D, 0x96BC, 0x4337, 0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9);

#undef QUOR_MEDIA_GUID

// A FourCC as a subtype: the FOURCCMap GUID, the code as its first field.
inline constexpr GUID FourCCSubtype(DWORD fourcc) {
    return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// A wave format tag as a subtype (mmreg.h's DEFINE_WAVEFORMATEX_GUID): the
// same pattern, the tag in the first field.
inline constexpr GUID WaveFormatSubtype(WORD tag) { return FourCCSubtype(tag); }

// The subtypes of today's codecs that are FourCCs or wave format tags, under
// the names mfapi.h gives them where it has one. HEVC with its parameter sets
// in the format block is "HVC1", which mfapi.h does not name.
inline constexpr GUID MEDIASUBTYPE_HVC1 = FourCCSubtype(MAKEFOURCC('H', 'V', 'C', '1'));
inline constexpr GUID MFVideoFormat_AV1 = FourCCSubtype(MAKEFOURCC('A', 'V', '0', '1'));
inline constexpr GUID MFVideoFormat_VP90 = FourCCSubtype(MAKEFOURCC('V', 'P', '9', '0'));
inline constexpr GUID MFVideoFormat_VP80 = FourCCSubtype(MAKEFOURCC('V', 'P', '8', '0'));
inline constexpr GUID MFAudioFormat_Opus = WaveFormatSubtype(WAVE_FORMAT_OPUS);
inline constexpr GUID MFAudioFormat_FLAC = WaveFormatSubtype(WAVE_FORMAT_FLAC);
inline constexpr GUID MFAudioFormat_ALAC = WaveFormatSubtype(WAVE_FORMAT_ALAC);
inline constexpr GUID MFVideoFormat_Theora = FourCCSubtype(MAKEFOURCC('t', 'h', 'e', 'o'));
inline constexpr GUID MFVideoFormat_MJPG = FourCCSubtype(MAKEFOURCC('M', 'J', 'P', 'G'));
inline constexpr GUID MFVideoFormat_MP43 = FourCCSubtype(MAKEFOURCC('M', 'P', '4', '3'));

}  // namespace QuorMedia
