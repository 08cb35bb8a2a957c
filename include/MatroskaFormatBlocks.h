#pragma once
// The two format blocks of the open DirectShow Matroska conventions that the
// SDK does not define. Decoders read them by offset, so the layouts are
// checked on every build.

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#else
#include "DirectShowSdk.h"
#endif

namespace QuorMedia {

// Followed by the track's CodecPrivate (for SSA and ASS the script header).
struct SUBTITLEINFO {
    DWORD dwOffset;            // where the CodecPrivate begins: sizeof(SUBTITLEINFO)
    CHAR IsoLang[4];           // zero-padded, unterminated at 4 characters
    char16_t TrackName[256];   // UTF-16 on both faces, zero-terminated
};

// Followed by the three Vorbis headers back to back.
struct VORBISFORMAT2 {
    DWORD Channels;
    DWORD SamplesPerSec;
    DWORD BitsPerSample;
    DWORD HeaderSize[3];  // identification, comment, setup
};

static_assert(sizeof(SUBTITLEINFO) == 520, "SUBTITLEINFO");
static_assert(offsetof(SUBTITLEINFO, IsoLang) == 4, "SUBTITLEINFO.IsoLang");
static_assert(offsetof(SUBTITLEINFO, TrackName) == 8, "SUBTITLEINFO.TrackName");
static_assert(sizeof(VORBISFORMAT2) == 24, "VORBISFORMAT2");
static_assert(offsetof(VORBISFORMAT2, HeaderSize) == 12, "VORBISFORMAT2.HeaderSize");

}  // namespace QuorMedia
