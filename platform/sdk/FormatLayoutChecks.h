/*
 * Stops the build when a format structure's size or a checked member's offset differs from the
 * expected layout. It generates no code, and DirectShowSdk.h includes it after the declarations,
 * so both the Windows headers and the Linux ones are held to the same numbers.
 */
#pragma once
// The format blocks a filter hands downstream are bytes that decoders read
// by offset: these layouts must be the Windows SDK's on every build.

#include <cstddef>

static_assert(sizeof(GUID) == 16, "GUID");
static_assert(sizeof(RECT) == 16, "RECT");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");
// Two 16-byte RECTs and two DWORDs end at 40, the 8-byte AvgTimePerFrame at 48, and the 40-byte
// bitmap header at 88.
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER");
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "VIDEOINFOHEADER.AvgTimePerFrame");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER.bmiHeader");
// The six DWORDs between AvgTimePerFrame and the bitmap header move that header from 48 to 72, and
// 72 + 40 = 112.
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2");
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56, "VIDEOINFOHEADER2.dwPictAspectRatioX");
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2.bmiHeader");
// The one-byte array ends at 97, and 8-byte alignment rounds the size up to 104. Sequence header
// bytes therefore start at offset 96, not at sizeof.
static_assert(sizeof(MPEG1VIDEOINFO) == 104, "MPEG1VIDEOINFO");
static_assert(offsetof(MPEG1VIDEOINFO, cbSequenceHeader) == 92, "MPEG1VIDEOINFO.cbSequenceHeader");
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96, "MPEG1VIDEOINFO.bSequenceHeader");
// 112 for hdr, five DWORDs up to 132, then the one-element array up to 136.
static_assert(sizeof(MPEG2VIDEOINFO) == 136, "MPEG2VIDEOINFO");
static_assert(offsetof(MPEG2VIDEOINFO, cbSequenceHeader) == 116, "MPEG2VIDEOINFO.cbSequenceHeader");
static_assert(offsetof(MPEG2VIDEOINFO, dwProfile) == 120, "MPEG2VIDEOINFO.dwProfile");
static_assert(offsetof(MPEG2VIDEOINFO, dwFlags) == 128, "MPEG2VIDEOINFO.dwFlags");
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132, "MPEG2VIDEOINFO.dwSequenceHeader");
// Holds only with byte packing; natural alignment would round 18 up to 20 and shift what follows
// in the structures that embed this one.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX");
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4, "WAVEFORMATEX.nSamplesPerSec");
static_assert(offsetof(WAVEFORMATEX, wBitsPerSample) == 14, "WAVEFORMATEX.wBitsPerSample");
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16, "WAVEFORMATEX.cbSize");
static_assert(sizeof(MPEG1WAVEFORMAT) == 40, "MPEG1WAVEFORMAT");
static_assert(offsetof(MPEG1WAVEFORMAT, fwHeadLayer) == 18, "MPEG1WAVEFORMAT.fwHeadLayer");
static_assert(offsetof(MPEG1WAVEFORMAT, fwHeadMode) == 24, "MPEG1WAVEFORMAT.fwHeadMode");
static_assert(offsetof(MPEG1WAVEFORMAT, dwPTSHigh) == 36, "MPEG1WAVEFORMAT.dwPTSHigh");
// 18 for Format, 2 for the union, 4 for the mask and 16 for the GUID make 40.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, Samples) == 18, "WAVEFORMATEXTENSIBLE.Samples");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20, "WAVEFORMATEXTENSIBLE.dwChannelMask");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24, "WAVEFORMATEXTENSIBLE.SubFormat");
// 18 for wfx and 12 of its own fields, the count MPEGLAYER3_WFX_EXTRA_BYTES gives on Linux.
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, wID) == 18, "MPEGLAYER3WAVEFORMAT.wID");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, fdwFlags) == 20, "MPEGLAYER3WAVEFORMAT.fdwFlags");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, nBlockSize) == 24, "MPEGLAYER3WAVEFORMAT.nBlockSize");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, nCodecDelay) == 28, "MPEGLAYER3WAVEFORMAT.nCodecDelay");
