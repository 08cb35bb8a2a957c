#pragma once
// The methods behind IAMStreamSelect, as the filter forwards them with its
// current parser (null when it has none). The streams are every video, audio
// and subtitle track the parser can deliver, in file order: a track whose
// kind has an output stream and whose media type can be built; then the
// editions to choose from (CMKVTimelineInfo::ListedEditions). One track of
// each kind plays; audio and subtitle tracks switch through the track
// control, the video track is the one chosen when the file was opened; an
// edition is presented by the filter, which seeks.

#include <cstdint>
#include <string>
#include <vector>

#include "CMKVParser.h"
#include "../include/IMKVTimeline.h"

class CMKVStreamSelect {
public:
    // The track's language as players read it: its LanguageBCP47, else its
    // Language (Matroska's default, English, when the entry has none).
    static std::string LanguageOf(const CMKVParser& parser, const TrackInfo& track);
    // The logical groups players see: one per kind.
    static constexpr DWORD kVideoGroup = 0;
    static constexpr DWORD kAudioGroup = 1;
    static constexpr DWORD kSubtitleGroup = 2;
    static constexpr DWORD kEditionGroup = MKV_STREAM_GROUP_EDITIONS;

    // The tracks among the streams (the editions follow them).
    static DWORD TrackStreamCount(const CMKVParser& parser);
    // Whether the stream at `index` is an edition, and which (its index among the file's).
    static bool EditionAt(const CMKVParser& parser, LONG index, size_t* edition);

    // E_POINTER for a null pointer; E_FAIL without a parser; else S_OK.
    static HRESULT Count(CMKVParser* parser, DWORD* count);

    // What Info reports of one stream; every out pointer may be null.
    // `type` receives a media type of CoTaskMemAlloc'd memory (DeleteMediaType
    // frees it), `name` a CoTaskMemAlloc'd string. E_FAIL without a parser;
    // E_INVALIDARG for an index out of range; E_OUTOFMEMORY; else S_OK.
    // `kind` (may be null) receives the track's MKV_TRACK_ kind (-1 for an
    // edition, which has no media type: *type null).
    static HRESULT Info(CMKVParser* parser, LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group,
                        WCHAR** name, int32_t* kind);

    // AMSTREAMSELECTENABLE_ENABLE switches to the stream as SelectAudioTrack
    // and SelectSubtitleTrack do (the delivered video stream: nothing to do).
    // E_FAIL without a parser; E_INVALIDARG for an index out of range;
    // E_NOTIMPL for another video stream, for disabling a stream and for
    // enabling a whole group, since exactly one stream of each kind plays;
    // E_UNEXPECTED for an edition (the filter's to present).
    static HRESULT Enable(CMKVParser* parser, LONG index, DWORD flags);

    // The name a player shows: the track's name, else its language's English
    // name, then the flags set, then the codec ("English, forced, SSA").
    static std::u16string StreamName(const CMKVParser& parser, const TrackInfo& track);
    // The track flags of the label that are set, in words ("forced",
    // "commentary"), in the order of Matroska's elements.
    static std::vector<std::string> FlagWords(const TrackLabel& label);
    // The codec as players name it, with the picture size or channels.
    static std::string CodecDescription(const TrackInfo& track);

private:
    struct Stream {
        TrackInfo* Track = nullptr;
        int32_t IndexOfKind = -1;  // among all the file's tracks of its kind, as the track control counts
    };
    // The index-th deliverable stream; no track when there is none.
    static Stream FindStream(const CMKVParser& parser, LONG index);
    // Info of an edition's entry.
    static HRESULT EditionInfo(const CMKVParser& parser, size_t edition, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid,
                               DWORD* group, WCHAR** name, int32_t* kind);
    static bool CanDeliver(const CMKVParser& parser, const TrackInfo& track);
    // The TrackNumber the parser delivers for the kind; -1 when none.
    static int32_t DeliveredTrackNumber(const CMKVParser& parser, int32_t kind);
    // Whether the track is the delivered one: the first of its kind in file
    // order with the delivered number.
    static bool IsDelivered(const CMKVParser& parser, const TrackInfo& track);
    // The track's media type as its pin offers it first, built on a copy of
    // its record so that nothing the streaming thread reads is written.
    static HRESULT BuildType(const TrackInfo& track, CMediaType* type);
};
