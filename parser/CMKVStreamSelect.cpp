/*
 * Presents the playable tracks of an open Matroska file, followed by its selectable editions, as
 * one flat numbered list, and describes an entry or switches to it by that number. No state is
 * kept here: the list is worked out from the parser's records on each call, so an index holds only
 * while those records and the parser's output streams stay as they are. Count, Info and Enable
 * rest on the same test of whether a track can be delivered, and EditionAt maps the indexes past
 * the last such track. Enable leaves the actual switching to CMKVTrackControl.
 */
#include "CMKVStreamSelect.h"

#include <cstring>
#include <memory>
#include <new>

#include "CMKVTimelineInfo.h"
#include "CMKVTrackControl.h"
#include "LanguageTable.h"
#include "MediaTypeBuilders.h"

namespace {

constexpr size_t kLanguageSize = 4;
// The BITMAPINFOHEADER's biCompression, the VFW track's FourCC.
constexpr int32_t kFourCcOffset = 16;
constexpr int32_t kFourCcLength = 4;
// Audio.SubType counts the MPEG audio layers from zero; CodecName shows any value other than these
// two as MP3.
constexpr int32_t kMpegLayer1 = 0;
constexpr int32_t kMpegLayer2 = 1;

// An A_MS/ACM track by the codec its wave format tag names.
const char* AcmCodecName(const AudioTrackInfo& audio) {
    constexpr WORD kMsAdpcm = 0x0002, kImaAdpcm = 0x0011, kWmaFirst = 0x0160, kWmaLast = 0x0163;
    // Two bytes are needed for the tag; with fewer the track keeps the generic name.
    if (audio.ExtraData == nullptr || audio.ExtraSize < 2) return "ACM";
    // The tag is stored low byte first: the bytes 0x61 0x01 give 0x0161, which lies in the WMA
    // range 0x0160 to 0x0163.
    const WORD tag = static_cast<WORD>(audio.ExtraData[0] | audio.ExtraData[1] << 8);
    if (tag == kMsAdpcm) return "MS ADPCM";
    if (tag == kImaAdpcm) return "IMA ADPCM";
    if (tag >= kWmaFirst && tag <= kWmaLast) return "WMA";
    return "ACM";
}

const char* CodecName(const TrackInfo& track) {
    switch (track.Codec) {
    case MKV_CODEC_MPEG1: return "MPEG-1 Video";
    case MKV_CODEC_MPEG2: return "MPEG-2 Video";
    case MKV_CODEC_MPEG4_ASP: return "MPEG-4 Visual";
    case MKV_CODEC_AVC: return "H.264";
    case MKV_CODEC_VFW: return "Video for Windows";
    case MKV_CODEC_HEVC: return "HEVC";
    case MKV_CODEC_AV1: return "AV1";
    case MKV_CODEC_VP9: return "VP9";
    case MKV_CODEC_VP8: return "VP8";
    case MKV_CODEC_MPEG_AUDIO:
        return track.Audio.SubType == kMpegLayer1 ? "MP1" : track.Audio.SubType == kMpegLayer2 ? "MP2" : "MP3";
    case MKV_CODEC_AC3: return "AC-3";
    case MKV_CODEC_DTS: return "DTS";
    case MKV_CODEC_AAC: return "AAC";
    case MKV_CODEC_VORBIS: return "Vorbis";
    case MKV_CODEC_OPUS: return "Opus";
    case MKV_CODEC_FLAC: return "FLAC";
    case MKV_CODEC_EAC3: return "E-AC-3";
    case MKV_CODEC_PCM: return "PCM";
    case MKV_CODEC_TEXT_ASCII: return "Text";
    case MKV_CODEC_TEXT_UTF8: return "UTF-8 text";
    case MKV_CODEC_TEXT_SSA: return "SSA";
    case MKV_CODEC_TEXT_ASS: return "ASS";
    case MKV_CODEC_TEXT_USF: return "USF";
    case MKV_CODEC_ACM: return AcmCodecName(track.Audio);
    case MKV_CODEC_TRUEHD: return "TrueHD";
    case MKV_CODEC_ALAC: return "ALAC";
    case MKV_CODEC_THEORA: return "Theora";
    case MKV_CODEC_MJPEG: return "Motion JPEG";
    case MKV_CODEC_MSMPEG4V3: return "MS-MPEG4 v3";
    case MKV_CODEC_PGS: return "PGS";
    case MKV_CODEC_VOBSUB: return "VobSub";
    case MKV_CODEC_WEBVTT: return "WebVTT";
    default: return "unknown codec";
    }
}

// The usual names of the channel layouts, else the count.
std::string ChannelsText(int32_t channels) {
    constexpr int32_t kMono = 1, kStereo = 2, kFivePointOne = 6, kSevenPointOne = 8;
    switch (channels) {
    case kMono: return "mono";
    case kStereo: return "stereo";
    case kFivePointOne: return "5.1";
    case kSevenPointOne: return "7.1";
    default: return std::to_string(channels) + " channels";
    }
}

// The FourCC of a VFW track when its four characters are printable.
std::string VfwFourCc(const VideoTrackInfo& video) {
    // The code occupies bytes 16 to 19, so the private data must hold at least 20. An empty result
    // makes CodecDescription keep the generic codec name.
    if (video.PrivateSize < kFourCcOffset + kFourCcLength) return std::string();
    std::string code(reinterpret_cast<const char*>(video.PrivateData + kFourCcOffset), kFourCcLength);
    for (char letter : code) {
        // Bytes from 0x80 up are refused whether char is signed or not: as negative values they
        // lie below the space, as positive ones above the tilde.
        if (letter < ' ' || letter > '~') return std::string();
    }
    return code;
}

std::u16string Widen(const std::string& text) {
    // Only the ASCII of codec descriptions and the table's names (one of
    // which has a Latin-1 letter, written in UTF-8) pass through here.
    std::u16string wide;
    for (size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        constexpr unsigned char kTwoByteLead = 0xC0, kTwoByteLeadMask = 0xE0, kContinuationMask = 0x3F;
        constexpr unsigned kLeadBits = 0x1F, kContinuationBits = 6;
        // A two-byte lead has the bits 110xxxxx. It supplies its low five bits and the next byte
        // its low six: 0xC3 0xBC becomes 3 << 6 | 0x3C = 0xFC, a u with two dots. A lead byte at
        // the very end has no partner and is copied as it stands, so the read stays inside the
        // text.
        if ((byte & kTwoByteLeadMask) == kTwoByteLead && index + 1 < text.size()) {
            wide.push_back(static_cast<char16_t>(((byte & kLeadBits) << kContinuationBits) |
                                                 (static_cast<unsigned char>(text[index + 1]) & kContinuationMask)));
            // Steps over the continuation byte just used, which would otherwise come out as a
            // character of its own.
            ++index;
        } else {
            wide.push_back(static_cast<char16_t>(byte));
        }
    }
    return wide;
}

// The receiver owns the result and frees it with CoTaskMemFree; null means the allocation failed.
// The extra element holds the terminator, so an empty text still yields a proper string.
WCHAR* CopyToTaskMemory(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return nullptr;
    for (size_t index = 0; index < text.size(); ++index) copy[index] = static_cast<WCHAR>(text[index]);
    copy[text.size()] = 0;
    return copy;
}

// A media type in task memory, as DeleteMediaType expects it.
AM_MEDIA_TYPE* CopyToTaskMemory(const CMediaType& type) {
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr) return nullptr;
    // CopyMediaType duplicates the format block too, so the copy outlives `type`, which in Info is
    // a local. When it fails there is no block to release, just the structure itself.
    if (FAILED(CopyMediaType(copy, &type))) {
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

int32_t CMKVStreamSelect::DeliveredTrackNumber(const CMKVParser& parser, int32_t kind) {
    switch (kind) {
    case MKV_TRACK_VIDEO: return parser.GetVideoTrack();
    case MKV_TRACK_AUDIO: return parser.GetAudioTrack();
    case MKV_TRACK_SUBTITLE: return parser.GetSubtitleTrack();
    default: return -1;
    }
}

// The final comparison is of addresses, so `track` must refer to an entry of the parser's own
// records; a copy would not match. If two audio records both carry number 2 and 2 is delivered,
// the first gives true and the second false, so no more than one entry of a kind is shown as
// enabled.
bool CMKVStreamSelect::IsDelivered(const CMKVParser& parser, const TrackInfo& track) {
    const int32_t delivered = DeliveredTrackNumber(parser, track.Kind);
    if (delivered == -1 || track.TrackNumber != delivered) return false;
    const TrackList& records = *parser.GetTrackRecords();
    for (int32_t position = 0; position < records.Count; ++position) {
        const TrackInfo* candidate = records.ItemAt(position);
        if (candidate->Kind == track.Kind && candidate->TrackNumber == delivered) return candidate == &track;
    }
    return false;
}

HRESULT CMKVStreamSelect::BuildType(const TrackInfo& track, CMediaType* type) {
    // With nothrow, a failed allocation of the record comes back as an HRESULT instead of an
    // exception.
    auto copy = std::unique_ptr<TrackInfo>(new (std::nothrow) TrackInfo(track));
    if (!copy) return E_OUTOFMEMORY;
    switch (track.Kind) {
    case MKV_TRACK_VIDEO: return BuildVideoMediaType(type, &copy->Video, copy->Codec);
    case MKV_TRACK_AUDIO: return BuildAudioMediaType(copy->Codec, type, &copy->Audio);
    case MKV_TRACK_SUBTITLE: return BuildSubtitleMediaType(copy->Codec, type, &copy->Subtitle);
    default: return E_NOTIMPL;
    }
}

bool CMKVStreamSelect::CanDeliver(const CMKVParser& parser, const TrackInfo& track) {
    // Without an output stream of its kind no track of that kind reaches a
    // pin. (A subtitle stream may deliver none of its tracks yet.)
    if (!parser.HasStreamOfKind(track.Kind)) return false;
    // The type is built as a trial and thrown away, which keeps a track whose codec the builders
    // refuse out of the list.
    CMediaType type;
    return SUCCEEDED(BuildType(track, &type));
}

CMKVStreamSelect::Stream CMKVStreamSelect::FindStream(const CMKVParser& parser, LONG index) {
    Stream found;
    const TrackList* records = parser.GetTrackRecords();
    if (records == nullptr || index < 0) return found;
    int32_t indexOfKind[3] = {0, 0, 0};
    LONG seen = 0;
    for (int32_t position = 0; position < records->Count; ++position) {
        TrackInfo* track = records->ItemAt(position);
        // Other kinds must be dropped before the kind serves as an index into the three counters;
        // this relies on the kinds in the range being 0 to 2.
        if (track->Kind < MKV_TRACK_AUDIO || track->Kind > MKV_TRACK_SUBTITLE) continue;
        // Counted before the delivery test, because the track control counts undeliverable tracks
        // as well. If the first of two audio tracks cannot be delivered and nothing else is in the
        // file, the second is stream 0 but has IndexOfKind 1.
        const int32_t ofKind = indexOfKind[track->Kind]++;
        if (!CanDeliver(parser, *track)) continue;
        // `seen` advances just for tracks that passed both tests, so it is the stream index of the
        // current track.
        if (seen++ == index) {
            found.Track = track;
            found.IndexOfKind = ofKind;
            return found;
        }
    }
    // Fewer streams than asked for: Track is still null, which Info and Enable turn into
    // E_INVALIDARG.
    return found;
}

// Uses the same tests as FindStream, and the two must stay alike: this count is also where the
// edition indexes begin, so a difference would hide a track or leave a gap before the editions.
DWORD CMKVStreamSelect::TrackStreamCount(const CMKVParser& parser) {
    const TrackList* records = parser.GetTrackRecords();
    DWORD streams = 0;
    for (int32_t position = 0; records != nullptr && position < records->Count; ++position) {
        const TrackInfo* track = records->ItemAt(position);
        if (track->Kind >= MKV_TRACK_AUDIO && track->Kind <= MKV_TRACK_SUBTITLE && CanDeliver(parser, *track)) ++streams;
    }
    return streams;
}

// `edition` is written only when the result is true. With three track streams and the listed
// editions {0, 2}, index 3 gives edition 0, index 4 gives edition 2, and index 5 gives false.
bool CMKVStreamSelect::EditionAt(const CMKVParser& parser, LONG index, size_t* edition) {
    const LONG tracks = static_cast<LONG>(TrackStreamCount(parser));
    // Negative indexes end here too, so the difference cast to size_t below is zero or more.
    if (index < tracks) return false;
    const std::vector<size_t> listed = CMKVTimelineInfo::ListedEditions(parser);
    if (static_cast<size_t>(index - tracks) >= listed.size()) return false;
    *edition = listed[static_cast<size_t>(index - tracks)];
    return true;
}

// The total has to match the indexes Info accepts: the tracks FindStream can reach plus the
// editions EditionAt maps.
HRESULT CMKVStreamSelect::Count(CMKVParser* parser, DWORD* count) {
    if (count == nullptr) return E_POINTER;
    if (parser == nullptr) return E_FAIL;
    *count = TrackStreamCount(*parser) + static_cast<DWORD>(CMKVTimelineInfo::ListedEditions(*parser).size());
    return S_OK;
}

std::string CMKVStreamSelect::LanguageOf(const CMKVParser& parser, const TrackInfo& track) {
    const MKVDemux* demux = parser.GetDemux();
    if (demux != nullptr) {
        // Once a label is found its answer is final; the record's own language field is read when
        // there is no demuxer or no label for the track number.
        if (const TrackLabel* label = demux->GetMetadata().FindTrackLabel(static_cast<uint32_t>(track.TrackNumber)))
            return label->EffectiveLanguage();
    }
    const char* language = track.Kind == MKV_TRACK_AUDIO      ? track.Audio.Language
                           : track.Kind == MKV_TRACK_SUBTITLE ? track.Subtitle.Language
                                                              : "";
    // Reads at most four characters, so a code with no terminator among them is not followed
    // further.
    return std::string(language, strnlen(language, kLanguageSize));
}

// Gives texts such as "H.264 1920x1080" or "AAC 5.1". A VFW track shows its FourCC in place of the
// generic name when that is printable, and a channel count of zero or less adds nothing.
std::string CMKVStreamSelect::CodecDescription(const TrackInfo& track) {
    std::string text = CodecName(track);
    if (track.Kind == MKV_TRACK_VIDEO) {
        if (track.Codec == MKV_CODEC_VFW) {
            const std::string fourCc = VfwFourCc(track.Video);
            if (!fourCc.empty()) text = fourCc;
        }
        text += " " + std::to_string(track.Video.Width) + "x" + std::to_string(track.Video.Height);
    } else if (track.Kind == MKV_TRACK_AUDIO && track.Audio.Channels > 0) {
        text += " " + ChannelsText(track.Audio.Channels);
    }
    return text;
}

std::vector<std::string> CMKVStreamSelect::FlagWords(const TrackLabel& label) {
    std::vector<std::string> words;
    // Pairs each flag with its word; the order here is the order in which StreamName shows them.
    const struct {
        bool Set;
        const char* Word;
    } flags[] = {{label.Forced, "forced"},
                 {label.HearingImpaired, "hearing impaired"},
                 {label.VisualImpaired, "visual impaired"},
                 {label.TextDescriptions, "text descriptions"},
                 {label.Original, "original"},
                 {label.Commentary, "commentary"}};
    for (const auto& flag : flags) {
        if (flag.Set) words.push_back(flag.Word);
    }
    return words;
}

std::u16string CMKVStreamSelect::StreamName(const CMKVParser& parser, const TrackInfo& track) {
    std::u16string label;
    std::vector<std::string> parts;
    const MKVDemux* demux = parser.GetDemux();
    if (demux != nullptr) {
        if (const TrackLabel* found = demux->GetMetadata().FindTrackLabel(static_cast<uint32_t>(track.TrackNumber))) {
            label = found->Name;
            parts = FlagWords(*found);
        }
    }
    // The track's own name replaces the language altogether, so the language is looked up just for
    // an unnamed track.
    if (label.empty()) label = Widen(LanguageTable::DisplayName(LanguageOf(parser, track)));
    parts.push_back(CodecDescription(track));
    std::u16string name = label;
    // The separator is added once there is text before it. If neither a track name nor a language
    // name was found, a forced SSA track reads "forced, SSA" with no leading comma.
    for (const std::string& part : parts) name += (name.empty() ? u"" : u", ") + Widen(part);
    return name;
}

HRESULT CMKVStreamSelect::Info(CMKVParser* parser, LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid,
                               DWORD* group, WCHAR** name, int32_t* kind) {
    if (parser == nullptr) return E_FAIL;
    size_t edition = 0;
    // Editions are tried first; any other index goes to FindStream, so one beyond both ranges ends
    // as E_INVALIDARG.
    if (EditionAt(*parser, index, &edition)) return EditionInfo(*parser, edition, type, flags, lcid, group, name, kind);
    const Stream stream = FindStream(*parser, index);
    if (stream.Track == nullptr) return E_INVALIDARG;
    const TrackInfo& track = *stream.Track;

    // The allocations first, so that a failure leaves every out value alone.
    AM_MEDIA_TYPE* typeCopy = nullptr;
    if (type != nullptr) {
        CMediaType built;
        // FindStream has just built this same type successfully, so a failure at this point is
        // reported as one of memory.
        if (FAILED(BuildType(track, &built)) || (typeCopy = CopyToTaskMemory(built)) == nullptr) return E_OUTOFMEMORY;
    }
    WCHAR* nameCopy = nullptr;
    if (name != nullptr && (nameCopy = CopyToTaskMemory(StreamName(*parser, track))) == nullptr) {
        // The type has not been handed out yet, so it must be freed here or it would leak.
        if (typeCopy != nullptr) DeleteMediaType(typeCopy);
        return E_OUTOFMEMORY;
    }
    if (type != nullptr) *type = typeCopy;
    if (name != nullptr) *name = nameCopy;
    // The delivered track is marked enabled and exclusive; the other tracks of its kind report 0.
    if (flags != nullptr) {
        *flags = IsDelivered(*parser, track) ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE : 0;
    }
    if (lcid != nullptr) {
        *lcid = LanguageTable::LocaleOf(LanguageOf(*parser, track));
    }
    if (group != nullptr) {
        *group = track.Kind == MKV_TRACK_VIDEO ? kVideoGroup : track.Kind == MKV_TRACK_AUDIO ? kAudioGroup : kSubtitleGroup;
    }
    if (kind != nullptr) *kind = track.Kind;
    return S_OK;
}

// `edition` is the index among the file's editions that EditionAt produced, not a stream index.
// The name is the one allocation and comes before any out value is written, so a failure changes
// nothing for the caller.
HRESULT CMKVStreamSelect::EditionInfo(const CMKVParser& parser, size_t edition, AM_MEDIA_TYPE** type, DWORD* flags,
                                      LCID* lcid, DWORD* group, WCHAR** name, int32_t* kind) {
    WCHAR* nameCopy = nullptr;
    if (name != nullptr && (nameCopy = CopyToTaskMemory(CMKVTimelineInfo::EditionName(parser, edition))) == nullptr)
        return E_OUTOFMEMORY;
    if (name != nullptr) *name = nameCopy;
    // An edition is no stream of samples: it has no media type.
    if (type != nullptr) *type = nullptr;
    if (flags != nullptr) {
        *flags = parser.GetPlayedEdition() == edition ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE : 0;
    }
    if (lcid != nullptr) *lcid = 0;
    if (group != nullptr) *group = kEditionGroup;
    if (kind != nullptr) *kind = -1;
    return S_OK;
}

HRESULT CMKVStreamSelect::Enable(CMKVParser* parser, LONG index, DWORD flags) {
    if (parser == nullptr) return E_FAIL;
    size_t edition = 0;
    // The index is judged before the flags: an edition gives E_UNEXPECTED and a bad index
    // E_INVALIDARG, whatever the flags are.
    if (EditionAt(*parser, index, &edition)) return E_UNEXPECTED;
    const Stream stream = FindStream(*parser, index);
    if (stream.Track == nullptr) return E_INVALIDARG;
    if (flags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
    switch (stream.Track->Kind) {
    case MKV_TRACK_VIDEO: return IsDelivered(*parser, *stream.Track) ? S_OK : E_NOTIMPL;
    // The track control expects the position among tracks of the kind, not the stream index. With
    // one video track ahead of two audio tracks, all deliverable, stream 2 is audio track 1.
    case MKV_TRACK_AUDIO: return CMKVTrackControl::SelectAudioTrack(parser, stream.IndexOfKind);
    // FindStream returns no kinds but the three, so what remains here is a subtitle track.
    default: return CMKVTrackControl::SelectSubtitleTrack(parser, stream.IndexOfKind);
    }
}
