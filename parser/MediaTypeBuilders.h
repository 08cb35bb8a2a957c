#pragma once
// The media types that describe a chosen track to its decoder. Each builder
// expects a freshly constructed CMediaType and sets majortype, subtype,
// formattype and the format block (and, for video, variable-size samples).
// A type whose builder failed is incomplete and must not be offered.

#include "CMediaType.h"
#include "TrackInfo.h"

// E_INVALIDARG without a type or video part or with sizes beyond the
// record's capacities; E_NOTIMPL for a codec without a type (also AVC and
// HEVC without a usable configuration record and VFW without a whole
// BITMAPINFOHEADER); E_OUTOFMEMORY; else S_OK. HEVC, AV1, VP9 and VP8 take
// an absent display size as the pixel size.
HRESULT BuildVideoMediaType(CMediaType* type, const VideoTrackInfo* video, int32_t codec);

// The second type of a VFW, MJPEG or MS-MPEG4 v3 stream: the picture of the
// first as a VIDEOINFOHEADER (FORMAT_VideoInfo; VFW: the stored
// BITMAPINFOHEADER and its extra bytes after it), which decoders such as the
// AVI Decompressor read. E_INVALIDARG without a type or video part or with
// sizes beyond the record's capacity; E_NOTIMPL for every other codec and
// for VFW without a whole BITMAPINFOHEADER; E_OUTOFMEMORY; else S_OK.
HRESULT BuildAlternateVfwMediaType(CMediaType* type, const VideoTrackInfo* video, int32_t codec);

// E_INVALIDARG without a type or audio part; E_NOTIMPL for a codec without a
// type (also PCM of a sample form no stream has: integers of 8, 16, 24 or 32
// bits and floats of 32 or 64 bits have one); E_UNEXPECTED for AAC without
// CodecPrivate when none can be built (BuildAacConfig writes one into
// `audio` when it can); E_OUTOFMEMORY; else S_OK.
HRESULT BuildAudioMediaType(int32_t codec, CMediaType* type, AudioTrackInfo* audio);

// The second type of a DTS stream. E_INVALIDARG without a type or audio
// part, E_NOTIMPL for every codec but DTS, E_OUTOFMEMORY, else S_OK.
HRESULT BuildAlternateDtsMediaType(CMediaType* type, const AudioTrackInfo* audio, int32_t codec);

// The second type of a float PCM stream: its block under MEDIASUBTYPE_PCM,
// which audio renderers register with the filter mapper (under
// MEDIASUBTYPE_IEEE_FLOAT the graph builder finds none to try). E_INVALIDARG
// without a type or audio part, E_NOTIMPL for every other track,
// E_OUTOFMEMORY, else S_OK.
HRESULT BuildAlternateFloatMediaType(CMediaType* type, const AudioTrackInfo* audio, int32_t codec);

// E_INVALIDARG without a type or subtitle part; E_NOTIMPL for a codec
// without a type; E_OUTOFMEMORY; else S_OK.
HRESULT BuildSubtitleMediaType(int32_t codec, CMediaType* type, const SubtitleTrackInfo* subtitle);

// The later type of every subtitle stream: Media Foundation's own pairing,
// MFMediaType_Subtitle with its subtype (MFSubtitleFormat_SRT for plain and
// UTF-8 text, _SSA for SSA and ASS, _PGS, _VobSub, _WebVTT) and the same
// SUBTITLEINFO and CodecPrivate as the first type. E_INVALIDARG without a
// type or subtitle part; E_NOTIMPL for USF and codecs without a type;
// E_OUTOFMEMORY; else S_OK.
HRESULT BuildMediaFoundationSubtitleType(int32_t codec, CMediaType* type, const SubtitleTrackInfo* subtitle);

// Writes the two-byte AudioSpecificConfig of an AAC track without
// CodecPrivate into its PrivateData (PrivateSize 2). False when the rate or
// the channel count has no code.
bool BuildAacConfig(AudioTrackInfo* audio);

// The sampling rate an AAC track's frames run at: the SamplingRate the track
// stores, else the one its AudioSpecificConfig states, else the SamplingRate
// the demultiplexer defaulted (Matroska's 8,000 Hz), else 48,000 Hz.
int32_t AacSamplingRate(const AudioTrackInfo* audio);
