#pragma once
// The record of one usable track, produced by MKVDemux::Open.

#include <cstdint>

#include "ItemList.h"

// TrackKind: from the Matroska TrackType.
enum : int32_t {
    MKV_TRACK_AUDIO = 0,
    MKV_TRACK_VIDEO = 1,
    MKV_TRACK_SUBTITLE = 2,
};

// CodecType: from the Matroska CodecID. 3, 4, 5, 8, 11 and 13 are unassigned.
enum : int32_t {
    MKV_CODEC_MPEG1 = 0,
    MKV_CODEC_MPEG2 = 1,
    MKV_CODEC_MPEG4_ASP = 2,
    MKV_CODEC_AVC = 6,
    MKV_CODEC_MPEG_AUDIO = 7,
    MKV_CODEC_AC3 = 9,
    MKV_CODEC_DTS = 10,
    MKV_CODEC_AAC = 12,
    MKV_CODEC_VFW = 14,
    MKV_CODEC_VORBIS = 15,
    MKV_CODEC_TEXT_ASCII = 16,
    MKV_CODEC_TEXT_UTF8 = 17,
    MKV_CODEC_TEXT_SSA = 18,
    MKV_CODEC_TEXT_ASS = 19,
    MKV_CODEC_TEXT_USF = 20,
    // Codecs of today's files, appended; the codes above never change.
    MKV_CODEC_HEVC = 21,
    MKV_CODEC_AV1 = 22,
    MKV_CODEC_VP9 = 23,
    MKV_CODEC_VP8 = 24,
    MKV_CODEC_OPUS = 25,
    MKV_CODEC_FLAC = 26,
    MKV_CODEC_EAC3 = 27,
    MKV_CODEC_PCM = 28,  // SubType: one of the kPcm* sample forms below
    // The codecs Windows' own Matroska source plays, appended likewise.
    MKV_CODEC_ACM = 29,  // A_MS/ACM: ExtraData holds the stored WAVEFORMATEX(TENSIBLE)
    MKV_CODEC_TRUEHD = 30,
    MKV_CODEC_ALAC = 31,
    MKV_CODEC_THEORA = 32,
    MKV_CODEC_MJPEG = 33,
    MKV_CODEC_MSMPEG4V3 = 34,
    MKV_CODEC_PGS = 35,
    MKV_CODEC_VOBSUB = 36,
    MKV_CODEC_WEBVTT = 37,  // SubType: kWebVttMatroska or kWebVttWebM
};

// The SubType of an MKV_CODEC_PCM track: how its samples are stored.
constexpr int32_t kPcmIntegerLittleEndian = 0;  // A_PCM/INT/LIT
constexpr int32_t kPcmIntegerBigEndian = 1;     // A_PCM/INT/BIG: byte-swapped on delivery
constexpr int32_t kPcmFloat = 2;                // A_PCM/FLOAT/IEEE

// The SubType of an MKV_CODEC_WEBVTT track: how its blocks are laid out.
constexpr int32_t kWebVttMatroska = 0;  // S_TEXT/WEBVTT: the cue text (settings in BlockAdditions)
constexpr int32_t kWebVttWebM = 1;      // D_WEBVTT/SUBTITLES: identifier line, settings line, cue text

// Matroska's defaults for an audio track that leaves these out.
constexpr int32_t kDefaultAudioChannels = 1;
constexpr int32_t kDefaultSamplingRate = 8000;
// Opus: audio resumes this long before a seek's target when the track has no SeekPreRoll.
constexpr int64_t kDefaultOpusSeekPreRoll = 80000000;  // nanoseconds

// Capacities of the record's byte arrays. CodecPrivate data that does not fit
// leaves the track out rather than being cut.
constexpr int32_t kAvcParameterSetCapacity = 256;  // sequence parameter sets
constexpr int32_t kAvcPictureSetCapacity = 268;    // picture parameter sets
constexpr int32_t kVideoPrivateCapacity = 536;     // CodecPrivate of other video codecs
constexpr int32_t kAudioPrivateCapacity = 568;     // AAC AudioSpecificConfig
constexpr int32_t kTrackNameCapacity = 256;        // UTF-16 code units, terminator included

// A frame duration of 1001/30000 s, for video tracks without DefaultDuration.
constexpr int64_t kDefaultVideoFrameDuration = 33366666;

// What the Video master says of the picture beside its size, for the media
// type (colour, cropping, interlacing) and for players that show it (HDR,
// stereo, projection). All zero is an untagged picture.
struct VideoPictureInfo {
    // Colour, as stored: the codes of ITU-T H.273 (MatrixCoefficients,
    // TransferCharacteristics, Primaries; 2 is "unspecified", Matroska's
    // default for each when absent), Range (0 unspecified, 1 broadcast, 2
    // full, 3 defined by the matrix and transfer), ChromaSitingHorz/Vert (0
    // unspecified, 1 collocated left or top, 2 half).
    uint8_t HasColour;  // a Colour element was read
    uint32_t MatrixCoefficients;
    uint32_t Range;
    uint32_t TransferCharacteristics;
    uint32_t Primaries;
    uint32_t ChromaSitingHorz;
    uint32_t ChromaSitingVert;
    uint32_t BitsPerChannel;  // 0 when absent
    // HDR: MaxCLL and MaxFALL (cd/m²), and the MasteringMetadata's values,
    // each with its bit in MasteringPresent (kMastering* order).
    uint8_t HasMaxCll;
    uint8_t HasMaxFall;
    uint32_t MaxCll;
    uint32_t MaxFall;
    uint32_t MasteringPresent;
    double Mastering[10];
    // PixelCrop*: pixels taken off each edge of the coded picture.
    uint32_t CropTop;
    uint32_t CropBottom;
    uint32_t CropLeft;
    uint32_t CropRight;
    // FlagInterlaced (0 undetermined, 1 interlaced, 2 progressive) and
    // FieldOrder (0 progressive, 1 top first, 2 undetermined, 6 bottom
    // first, 9 bottom first swapped, 14 top first swapped), with
    // HasFieldOrder; absent, Matroska's default is 2.
    uint32_t FlagInterlaced;
    uint32_t FieldOrder;
    uint8_t HasFieldOrder;
    uint8_t HasStereoMode;
    uint32_t StereoMode;
    uint8_t HasProjection;
    uint32_t ProjectionType;
    double ProjectionPoseYaw;
    double ProjectionPosePitch;
    double ProjectionPoseRoll;
    // DisplayWidth and DisplayHeight were both stored (not Matroska's defaults).
    uint8_t DisplaySizeStored;
};

// VideoPictureInfo::Mastering, in the order of Matroska's MasteringMetadata.
enum : int32_t {
    kMasteringRedX = 0,
    kMasteringRedY,
    kMasteringGreenX,
    kMasteringGreenY,
    kMasteringBlueX,
    kMasteringBlueY,
    kMasteringWhiteX,
    kMasteringWhiteY,
    kMasteringLuminanceMax,
    kMasteringLuminanceMin,
};

struct VideoTrackInfo {
    int32_t AvcProfile;
    int32_t AvcLevel;
    int32_t Width;
    int32_t Height;
    int64_t DefaultDuration;  // nanoseconds
    int32_t DisplayWidth;
    int32_t DisplayHeight;
    int32_t PrivateSize;
    // AVC: the sequence parameter sets, each as a 2-byte big-endian length
    // followed by the NAL unit, at most kAvcParameterSetCapacity bytes.
    // Other codecs: the CodecPrivate bytes unchanged.
    uint8_t PrivateData[kVideoPrivateCapacity];
    int32_t PpsSize;                            // AVC only
    uint8_t PpsData[kAvcPictureSetCapacity];    // AVC only, same form as the sets above
    int32_t NalLengthSize;                      // AVC and HEVC: 1 to 4
    // HEVC: every NAL unit of the configuration record's arrays, each as a
    // 2-byte big-endian length and the unit (AvcProfile and AvcLevel hold
    // general_profile_idc and general_level_idc). AV1, VP9, VP8, Theora (its
    // three headers, Xiph-laced as stored), MJPEG, MS-MPEG4 v3: the
    // CodecPrivate bytes. Owned by the demultiplexer; null when empty.
    const uint8_t* ExtraData;
    int32_t ExtraSize;
    VideoPictureInfo Picture;
};

struct AudioTrackInfo {
    int32_t Channels;
    int32_t SamplingRate;  // hertz; absent: kDefaultSamplingRate (Channels absent: kDefaultAudioChannels)
    int32_t BitDepth;
    char Language[4];      // zero-terminated only when shorter than 4
    // MPEG audio: layer code 0, 1, 2; AAC: profile code 1 to 5; otherwise 0.
    int32_t SubType;
    int32_t PrivateSize;                       // AAC only
    uint8_t PrivateData[kAudioPrivateCapacity];  // AAC only
    // Vorbis only: identification, comment and setup header, back to back at
    // VorbisHeaders, which points into the demultiplexer's Tracks element (or
    // its decoded copy of a compressed CodecPrivate).
    int32_t VorbisHeaderSize[3];
    const uint8_t* VorbisHeaders;
    // Opus (OpusHead), FLAC ("fLaC" and its metadata blocks) and ALAC (its
    // configuration): the CodecPrivate bytes; A_MS/ACM: the WAVEFORMATEX and
    // its cbSize extra bytes (a longer CodecPrivate's tail left out). Owned
    // by the demultiplexer; null when empty.
    const uint8_t* ExtraData;
    int32_t ExtraSize;
    int64_t SeekPreRoll;  // nanoseconds; Opus: the element's value, else kDefaultOpusSeekPreRoll
    // 1 when the track stores no SamplingFrequency and SamplingRate holds
    // Matroska's default: an AAC track's own configuration then says better.
    uint8_t SamplingRateAbsent;
};

struct SubtitleTrackInfo {
    char Language[4];
    char16_t Name[kTrackNameCapacity];  // zero-terminated
    const uint8_t* PrivateData;         // held by the demultiplexer (decoded when compressed); not owned
    int32_t PrivateSize;
    int32_t SubType;  // WebVTT: kWebVttMatroska or kWebVttWebM; otherwise 0
};

struct TrackInfo {
    int32_t Kind;         // MKV_TRACK_*
    int32_t TrackNumber;  // low 32 bits of TrackNumber
    int32_t Codec;        // MKV_CODEC_*
    uint8_t IsDefault;    // 1 only when FlagDefault is present and 1
    union {               // chosen by Kind
        VideoTrackInfo Video;
        AudioTrackInfo Audio;
        SubtitleTrackInfo Subtitle;
    };
};

using TrackList = ItemList<TrackInfo>;
