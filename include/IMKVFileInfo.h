#pragma once
// The Quor Matroska Splitter's view of the open file, as a player reaches it
// through the filter's QueryInterface: every TrackEntry of the file in file
// order, played or not, with what its header says and why a track is left
// out; the track chosen for each kind and the rule that chose it; and the
// facts of the Segment behind the duration and seeking (IMediaSeeking tells
// the duration itself). C++, COM calling convention, the methods in their
// binary slot order. `quor-mkv info` shows a file through this interface.
//
// Structures carry their size in cbSize, which the caller sets before the
// call (sizeof the structure it was built with); a later version only ever
// appends fields, and fills only as many as the caller's size holds
// (MKV_TRACK_FACTS: its first MKV_TRACK_FACTS_FIRST_SIZE bytes, or all).
// Strings are allocated with CoTaskMemAlloc; the caller frees them with
// CoTaskMemFree. Every method but GetLoadResult returns E_FAIL while the
// filter has no file (its input pin is not connected), E_POINTER for a null
// pointer and E_INVALIDARG for a position out of range or a cbSize smaller
// than the structure's first version.

#include <stdint.h>

#ifdef _WIN32
#include <objbase.h>
#define QUOR_MKV_FILE_INFO_INTERFACE(iid) MIDL_INTERFACE(iid)
#else
#include "DirectShowSdk.h"
#define QUOR_MKV_FILE_INFO_INTERFACE(iid) struct
#endif

// {EF303455-2740-4155-8F17-D263F2C2FF12}
static const IID IID_IMKVFileInfo = {0xEF303455, 0x2740, 0x4155, {0x8F, 0x17, 0xD2, 0x63, 0xF2, 0xC2, 0xFF, 0x12}};

// MKV_TRACK_FACTS.TrackType: Matroska's TrackType as stored; these three are the kinds the splitter plays.
enum {
    MKV_TRACK_TYPE_VIDEO = 1,
    MKV_TRACK_TYPE_AUDIO = 2,
    MKV_TRACK_TYPE_SUBTITLE = 0x11,
};

// MKV_TRACK_FACTS.Flags: the track flags of Matroska v4 that are present with the value 1.
enum {
    MKV_TRACK_FLAG_FORCED = 0x01,
    MKV_TRACK_FLAG_HEARING_IMPAIRED = 0x02,
    MKV_TRACK_FLAG_VISUAL_IMPAIRED = 0x04,
    MKV_TRACK_FLAG_TEXT_DESCRIPTIONS = 0x08,
    MKV_TRACK_FLAG_ORIGINAL = 0x10,
    MKV_TRACK_FLAG_COMMENTARY = 0x20,
};

// Strings of GetTrackString.
enum {
    MKV_TRACK_STRING_CODEC_ID = 0,        // the CodecID exactly as stored
    MKV_TRACK_STRING_LANGUAGE = 1,        // Language as stored (ISO 639-2)
    MKV_TRACK_STRING_LANGUAGE_BCP47 = 2,  // LanguageBCP47 as stored
    MKV_TRACK_STRING_NAME = 3,            // the TrackEntry's Name
    // Why the track cannot be played, in plain English ("unsupported codec
    // \"V_REAL/RV40\"", "the track is encrypted"); only for a track not playable.
    MKV_TRACK_STRING_REASON = 4,
};

// Kinds of GetChoice.
enum {
    MKV_CHOICE_KIND_VIDEO = 0,
    MKV_CHOICE_KIND_AUDIO = 1,
    MKV_CHOICE_KIND_SUBTITLE = 2,
};

// The rules of GetChoice (README, "The user's settings").
enum {
    MKV_CHOICE_RULE_NONE = 0,                      // the file has no track of the kind
    MKV_CHOICE_RULE_FILE = 1,                      // the file's own choice
    MKV_CHOICE_RULE_AUDIO_LANGUAGE = 2,            // the earliest preferred audio language a track has
    MKV_CHOICE_RULE_SUBTITLE_LANGUAGE = 3,         // the earliest preferred subtitle language a track has
    MKV_CHOICE_RULE_FORCED_IN_AUDIO_LANGUAGE = 4,  // the first forced subtitle track in the audio's language
    MKV_CHOICE_RULE_FIRST_FORCED = 5,              // the first forced subtitle track, the audio's language unknown
    MKV_CHOICE_RULE_NO_FORCED_SUBTITLE = 6,        // no forced track fits: no subtitle track is delivered
};

// MKV_CONTENT_ENCODING: Matroska's ContentEncoding values, defaults filled in.
enum {
    MKV_ENCODING_SCOPE_FRAMES = 1,
    MKV_ENCODING_SCOPE_CODEC_PRIVATE = 2,
    MKV_ENCODING_SCOPE_NEXT_ENCODING = 4,
    MKV_ENCODING_TYPE_COMPRESSION = 0,
    MKV_ENCODING_TYPE_ENCRYPTION = 1,
    MKV_COMPRESSION_ZLIB = 0,
    MKV_COMPRESSION_BZLIB = 1,
    MKV_COMPRESSION_LZO1X = 2,
    MKV_COMPRESSION_HEADER_STRIPPING = 3,
};

// MKV_TRACK_FACTS.PictureFlags: which parts of its picture description a video track stores.
enum {
    MKV_PICTURE_COLOUR = 0x01,       // a Colour element: the codes below
    MKV_PICTURE_MAX_CLL = 0x02,      // MaxCLL
    MKV_PICTURE_MAX_FALL = 0x04,     // MaxFALL
    MKV_PICTURE_CROP = 0x08,         // a PixelCrop other than 0
    MKV_PICTURE_FIELD_ORDER = 0x10,  // FieldOrder
    MKV_PICTURE_STEREO_MODE = 0x20,  // StereoMode
    MKV_PICTURE_PROJECTION = 0x40,   // a Projection element
};

// MKV_TRACK_FACTS.Mastering: the MasteringMetadata's values, in this order.
enum {
    MKV_MASTERING_RED_X = 0,
    MKV_MASTERING_RED_Y = 1,
    MKV_MASTERING_GREEN_X = 2,
    MKV_MASTERING_GREEN_Y = 3,
    MKV_MASTERING_BLUE_X = 4,
    MKV_MASTERING_BLUE_Y = 5,
    MKV_MASTERING_WHITE_X = 6,
    MKV_MASTERING_WHITE_Y = 7,
    MKV_MASTERING_LUMINANCE_MAX = 8,  // cd/m²
    MKV_MASTERING_LUMINANCE_MIN = 9,
    MKV_MASTERING_VALUES = 10,
};

// The size of MKV_TRACK_FACTS before the picture description was appended.
#define MKV_TRACK_FACTS_FIRST_SIZE 80

typedef struct MKV_FILE_FACTS {
    uint32_t cbSize;
    int32_t HasCues;               // 1 when the file has a cue index
    uint64_t SegmentDataStart;     // the file position of the Segment's first child
    uint64_t SegmentSize;          // the Segment's data size; 0 when unknown (live)
    // The bytes the last Cluster read lacks of the size it announces: the
    // data end inside it. 0 when it was whole; known after a run to its end.
    uint64_t MissingClusterBytes;
} MKV_FILE_FACTS;

typedef struct MKV_TRACK_FACTS {
    uint32_t cbSize;
    uint32_t TrackType;    // MKV_TRACK_TYPE_, or another TrackType; 0 when absent
    uint64_t TrackNumber;  // 0 when absent
    // The index among the file's tracks of its kind, as IMKVAudioControl and
    // IMKVSubtitleControl count them; -1 for an entry the splitter cannot read.
    int32_t Index;
    int32_t Playable;  // 1 when a media type can be offered for it
    int32_t Chosen;    // 1 for the track delivered (or set up) on its kind's pin
    int32_t Default;   // 1 when FlagDefault is present and 1 (the file's own choice reads it so)
    uint32_t Flags;    // MKV_TRACK_FLAG_
    uint32_t EncodingCount;  // its ContentEncodings, for GetTrackEncoding
    // Video tracks: the pixel and display size and DefaultDuration (ns; 0 when absent).
    int32_t Width;
    int32_t Height;
    int32_t DisplayWidth;
    int32_t DisplayHeight;
    int64_t FrameDuration;
    // Audio tracks: as the track states them (Matroska's defaults where absent).
    int32_t Channels;
    int32_t SamplingRate;
    int32_t BitDepth;
    // Appended (filled when cbSize holds the whole structure): what a video
    // track's Video master says of the picture, as stored; 0 for other
    // tracks. The media types carry what DirectShow can say of it (colour,
    // crop, field order); the rest (HDR, stereo, projection) only this tells.
    uint32_t PictureFlags;  // MKV_PICTURE_
    // Colour: the codes of ITU-T H.273 (2, unspecified, where absent), Range
    // (0 unspecified, 1 broadcast, 2 full, 3 by matrix and transfer) and the
    // chroma siting (0 unspecified, 1 collocated, 2 half) as Matroska codes them.
    uint32_t MatrixCoefficients;
    uint32_t Range;
    uint32_t TransferCharacteristics;
    uint32_t Primaries;
    uint32_t ChromaSitingHorz;
    uint32_t ChromaSitingVert;
    uint32_t BitsPerChannel;  // 0 when absent
    uint32_t MaxCLL;          // cd/m²
    uint32_t MaxFALL;
    uint32_t MasteringPresent;  // bit (1 << MKV_MASTERING_n): Mastering[n] is stored
    double Mastering[MKV_MASTERING_VALUES];
    uint32_t PixelCropTop;
    uint32_t PixelCropBottom;
    uint32_t PixelCropLeft;
    uint32_t PixelCropRight;
    uint32_t FlagInterlaced;  // 0 undetermined, 1 interlaced, 2 progressive
    uint32_t FieldOrder;      // Matroska's FieldOrder (2, undetermined, where absent)
    uint32_t StereoMode;      // Matroska's StereoMode (0 mono)
    uint32_t ProjectionType;  // 0 rectangular, 1 equirectangular, 2 cubemap, 3 mesh
    double ProjectionPoseYaw;  // degrees
    double ProjectionPosePitch;
    double ProjectionPoseRoll;
} MKV_TRACK_FACTS;

typedef struct MKV_CONTENT_ENCODING {
    uint32_t cbSize;
    uint32_t SettingsSize;          // ContentCompSettings' size: for header stripping, the bytes put back
    uint64_t Order;                 // ContentEncodingOrder
    uint64_t Scope;                 // MKV_ENCODING_SCOPE_ bits
    uint64_t Type;                  // MKV_ENCODING_TYPE_
    uint64_t CompressionAlgorithm;  // MKV_COMPRESSION_ (compression only)
} MKV_CONTENT_ENCODING;

QUOR_MKV_FILE_INFO_INTERFACE("EF303455-2740-4155-8F17-D263F2C2FF12")
IMKVFileInfo : public IUnknown {
public:
    // The splitter's verdict on the file last offered to its input pin (S_OK
    // before any): VFW_E_TYPE_NOT_ACCEPTED for a file that is not Matroska
    // (or WebM while WebM is not opened), E_FAIL for one without a playable
    // track, the read's error for a file that cannot be read. The pin
    // connection itself reports every refusal as VFW_E_NO_ACCEPTABLE_TYPES.
    // E_POINTER only; answers also without a file.
    virtual HRESULT STDMETHODCALLTYPE GetLoadResult(HRESULT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileFacts(MKV_FILE_FACTS* facts) = 0;
    // Every TrackEntry of the file, in file order.
    virtual HRESULT STDMETHODCALLTYPE GetTrackCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTrack(int32_t position, MKV_TRACK_FACTS* facts) = 0;
    // An MKV_TRACK_STRING_ of the track at `position`, UTF-16. S_FALSE and
    // *text null when the file has none; E_INVALIDARG for an unknown
    // `which`; E_OUTOFMEMORY.
    virtual HRESULT STDMETHODCALLTYPE GetTrackString(int32_t position, int32_t which, LPWSTR* text) = 0;
    // The track's ContentEncodings in the order they are undone (highest
    // ContentEncodingOrder first), `encoding` from 0 to its EncodingCount.
    virtual HRESULT STDMETHODCALLTYPE GetTrackEncoding(int32_t position, int32_t encoding, MKV_CONTENT_ENCODING* facts) = 0;
    // The rule (MKV_CHOICE_RULE_) that chose the track of an MKV_CHOICE_KIND_,
    // and in *language the language that decided it (the preference, or for
    // the forced rules the audio's language): null when none did. `language`
    // may be null. E_INVALIDARG for an unknown kind.
    virtual HRESULT STDMETHODCALLTYPE GetChoice(int32_t kind, int32_t* rule, LPWSTR* language) = 0;
};

#if defined(_WIN32) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(IMKVFileInfo, 0xEF303455, 0x2740, 0x4155, 0x8F, 0x17, 0xD2, 0x63, 0xF2, 0xC2, 0xFF, 0x12)
#endif

#undef QUOR_MKV_FILE_INFO_INTERFACE
