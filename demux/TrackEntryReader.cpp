#include "TrackEntryReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <ebml/EbmlUnicodeString.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTrackAudio.h>
#include <matroska/KaxTrackEntryData.h>
#include <matroska/KaxTrackVideo.h>
#include <matroska/KaxTracks.h>

using namespace libebml;
using namespace libmatroska;

namespace {

// Matroska TrackType values.
constexpr uint64_t kTrackTypeVideo = 1;
constexpr uint64_t kTrackTypeAudio = 2;
constexpr uint64_t kTrackTypeSubtitle = 17;

constexpr size_t kLanguageLength = 4;

// Float to integer, truncating toward zero, after rounding to single
// precision; values no integer can hold become 0 instead of undefined.
int64_t TruncateSingle(double value) {
    const float single = static_cast<float>(value);
    if (!std::isfinite(single)) return 0;
    const double truncated = std::trunc(static_cast<double>(single));
    if (truncated <= static_cast<double>(std::numeric_limits<int64_t>::min()) ||
        truncated >= static_cast<double>(std::numeric_limits<int64_t>::max()))
        return 0;
    return static_cast<int64_t>(truncated);
}

// The children of one TrackEntry that the readers take; a later occurrence
// of a kind replaces an earlier one.
struct EntryChildren {
    const KaxTrackNumber* Number = nullptr;
    const KaxCodecID* CodecId = nullptr;
    const KaxCodecPrivate* CodecPrivate = nullptr;
    const KaxTrackVideo* Video = nullptr;
    const KaxTrackAudio* Audio = nullptr;
    const KaxTrackFlagDefault* FlagDefault = nullptr;
    const KaxTrackDefaultDuration* DefaultDuration = nullptr;
    const KaxTrackLanguage* Language = nullptr;
    const KaxTrackName* Name = nullptr;
};

template <typename Element>
void Remember(const EbmlElement* child, const Element*& slot) {
    // dynamic_cast: an element placed in the wrong master is read as a
    // generic one that only carries the ID.
    if (EbmlId(*child) == EBML_ID(Element)) {
        if (const auto* typed = dynamic_cast<const Element*>(child)) slot = typed;
    }
}

EntryChildren CollectChildren(const KaxTrackEntry& entry) {
    EntryChildren children;
    for (size_t index = 0; index < entry.ListSize(); ++index) {
        const EbmlElement* child = entry[static_cast<unsigned int>(index)];
        if (child == nullptr) continue;
        Remember(child, children.Number);
        Remember(child, children.CodecId);
        Remember(child, children.CodecPrivate);
        Remember(child, children.Video);
        Remember(child, children.Audio);
        Remember(child, children.FlagDefault);
        Remember(child, children.DefaultDuration);
        Remember(child, children.Language);
        Remember(child, children.Name);
    }
    return children;
}

template <typename Element>
const Element* LastChild(const EbmlMaster& master) {
    const Element* found = nullptr;
    for (size_t index = 0; index < master.ListSize(); ++index) Remember(master[static_cast<unsigned int>(index)], found);
    return found;
}

// Common steps of the three readers: the record with its kind, number, codec
// and default flag, or nullptr when a required child is missing or the
// CodecID is refused.
std::unique_ptr<TrackInfo> StartRecord(int32_t kind, const EntryChildren& children, bool hasKindMaster) {
    if (children.Number == nullptr || children.CodecId == nullptr || !hasKindMaster) return nullptr;
    int32_t subType = 0;
    const int32_t codec = TrackEntryReader::MapCodecId(kind, children.CodecId->GetValue(), &subType);
    if (codec < 0) return nullptr;
    auto record = std::make_unique<TrackInfo>();
    std::memset(record.get(), 0, sizeof(TrackInfo));
    record->Kind = kind;
    record->TrackNumber = static_cast<int32_t>(children.Number->GetValue());
    record->Codec = codec;
    record->IsDefault = (children.FlagDefault != nullptr && children.FlagDefault->GetValue() == 1) ? 1 : 0;
    if (kind == MKV_TRACK_AUDIO) record->Audio.SubType = subType;
    return record;
}

void CopyLanguage(const EntryChildren& children, char* language) {
    if (children.Language == nullptr) return;
    // A bounded copy: a code shorter than 4 bytes is zero-terminated, a
    // longer one fills all 4 without a terminator.
    const std::string value = children.Language->GetValue();
    std::memcpy(language, value.data(), std::min(value.size(), kLanguageLength));
}

// UTF-16 code units of the name, at most capacity - 1, zero-terminated; a
// surrogate pair is never cut in half.
void CopyName(const UTFstring& name, char16_t* destination, size_t capacity) {
    size_t used = 0;
    const wchar_t* text = name.c_str();
    for (size_t index = 0; text != nullptr && text[index] != 0; ++index) {
        const uint32_t codePoint = static_cast<uint32_t>(text[index]);
        if (codePoint > 0xFFFF) {
            if (used + 2 > capacity - 1) break;
            const uint32_t offset = codePoint - 0x10000;
            destination[used++] = static_cast<char16_t>(0xD800 + (offset >> 10));
            destination[used++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            if (used + 1 > capacity - 1) break;
            destination[used++] = static_cast<char16_t>(codePoint);
        }
    }
    destination[used] = 0;
}

}  // namespace

int32_t TrackEntryReader::MapCodecId(int32_t kind, const std::string& codecId, int32_t* subType) {
    struct Mapping {
        const char* CodecId;
        int32_t Codec;
        int32_t SubType;
    };
    static const Mapping kVideo[] = {
        {"V_MPEG1", MKV_CODEC_MPEG1, 0},          {"V_MPEG2", MKV_CODEC_MPEG2, 0},
        {"V_MPEG4/ISO/ASP", MKV_CODEC_MPEG4_ASP, 0}, {"V_MPEG4/ISO/AVC", MKV_CODEC_AVC, 0},
        {"V_MS/VFW/FOURCC", MKV_CODEC_VFW, 0},
    };
    static const Mapping kAudio[] = {
        {"A_MPEG/L1", MKV_CODEC_MPEG_AUDIO, 0}, {"A_MPEG/L2", MKV_CODEC_MPEG_AUDIO, 1},
        {"A_MPEG/L3", MKV_CODEC_MPEG_AUDIO, 2}, {"A_AC3", MKV_CODEC_AC3, 0},
        {"A_DTS", MKV_CODEC_DTS, 0},
    };
    static const Mapping kSubtitle[] = {
        {"S_TEXT/ASCII", MKV_CODEC_TEXT_ASCII, 0}, {"S_TEXT/UTF8", MKV_CODEC_TEXT_UTF8, 0},
        {"S_TEXT/SSA", MKV_CODEC_TEXT_SSA, 0},     {"S_TEXT/ASS", MKV_CODEC_TEXT_ASS, 0},
        {"S_TEXT/USF", MKV_CODEC_TEXT_USF, 0},
    };
    // AAC profiles, searched in this order anywhere in the CodecID.
    static const Mapping kAacProfiles[] = {
        {"MAIN", 0, 1}, {"LC", 0, 2}, {"SSR", 0, 3}, {"LTP", 0, 4}, {"SBR", 0, 5},
    };
    constexpr int32_t kDefaultAacProfile = 2;

    auto lookUp = [&](const Mapping* table, size_t count) -> int32_t {
        for (size_t index = 0; index < count; ++index) {
            if (codecId == table[index].CodecId) {
                *subType = table[index].SubType;
                return table[index].Codec;
            }
        }
        return -1;
    };

    *subType = 0;
    switch (kind) {
    case MKV_TRACK_VIDEO:
        return lookUp(kVideo, std::size(kVideo));
    case MKV_TRACK_SUBTITLE:
        return lookUp(kSubtitle, std::size(kSubtitle));
    case MKV_TRACK_AUDIO: {
        const int32_t codec = lookUp(kAudio, std::size(kAudio));
        if (codec >= 0) return codec;
        if (codecId.rfind("A_AAC", 0) == 0) {
            *subType = kDefaultAacProfile;
            for (const Mapping& profile : kAacProfiles) {
                if (codecId.find(profile.CodecId) != std::string::npos) {
                    *subType = profile.SubType;
                    break;
                }
            }
            return MKV_CODEC_AAC;
        }
        if (codecId == "A_VORBIS") return MKV_CODEC_VORBIS;
        return -1;
    }
    default:
        return -1;
    }
}

std::unique_ptr<TrackInfo> TrackEntryReader::ReadTrackEntry(const KaxTrackEntry& entry) {
    const auto* type = static_cast<const KaxTrackType*>(entry.FindElt(EBML_INFO(KaxTrackType)));
    if (type == nullptr || dynamic_cast<const KaxTrackType*>(type) == nullptr) return nullptr;
    switch (type->GetValue()) {
    case kTrackTypeVideo:
        return ReadVideoTrack(entry);
    case kTrackTypeAudio:
        return ReadAudioTrack(entry);
    case kTrackTypeSubtitle:
        return ReadSubtitleTrack(entry);
    default:
        return nullptr;
    }
}

const KaxTrackNumber* TrackEntryReader::FindTrackNumber(const KaxTrackEntry& entry) {
    return LastChild<KaxTrackNumber>(entry);
}

uint64_t TrackEntryReader::ReadTimeFactor(const KaxTrackEntry& entry) {
    const auto* scale = LastChild<KaxTrackTimecodeScale>(entry);
    if (scale == nullptr) return 1;
    return static_cast<uint64_t>(TruncateSingle(scale->GetValue()));
}

std::unique_ptr<TrackInfo> TrackEntryReader::ReadVideoTrack(const KaxTrackEntry& entry) {
    const EntryChildren children = CollectChildren(entry);
    std::unique_ptr<TrackInfo> record = StartRecord(MKV_TRACK_VIDEO, children, children.Video != nullptr);
    if (!record) return nullptr;
    VideoTrackInfo& video = record->Video;
    video.DefaultDuration = children.DefaultDuration != nullptr
                                ? static_cast<int64_t>(children.DefaultDuration->GetValue())
                                : kDefaultVideoFrameDuration;
    for (size_t index = 0; index < children.Video->ListSize(); ++index) {
        const EbmlElement* child = (*children.Video)[static_cast<unsigned int>(index)];
        const EbmlId id(*child);
        const auto* value = dynamic_cast<const EbmlUInteger*>(child);
        if (value == nullptr) continue;
        const auto low32 = static_cast<int32_t>(value->GetValue());
        if (id == EBML_ID(KaxVideoPixelWidth)) video.Width = low32;
        else if (id == EBML_ID(KaxVideoPixelHeight)) video.Height = low32;
        else if (id == EBML_ID(KaxVideoDisplayWidth)) video.DisplayWidth = low32;
        else if (id == EBML_ID(KaxVideoDisplayHeight)) video.DisplayHeight = low32;
    }
    if (children.CodecPrivate != nullptr) {
        const uint8_t* data = children.CodecPrivate->GetBuffer();
        const size_t size = children.CodecPrivate->GetSize();
        if (record->Codec == MKV_CODEC_AVC) {
            if (!ReadAvcConfiguration(data, size, &video)) return nullptr;
        } else {
            if (size > sizeof video.PrivateData) return nullptr;
            if (size > 0) std::memcpy(video.PrivateData, data, size);
            video.PrivateSize = static_cast<int32_t>(size);
        }
    }
    return record;
}

bool TrackEntryReader::ReadAvcConfiguration(const uint8_t* data, size_t size, VideoTrackInfo* video) {
    // AVCDecoderConfigurationRecord: version, profile, compatibility, level,
    // length size, then counted parameter sets each with a 2-byte length.
    constexpr size_t kProfileOffset = 1;
    constexpr size_t kLevelOffset = 3;
    constexpr size_t kLengthSizeOffset = 4;
    constexpr size_t kSequenceCountOffset = 5;
    constexpr size_t kFirstSetOffset = 6;
    if (data == nullptr || size < kFirstSetOffset) return false;
    video->AvcProfile = data[kProfileOffset];
    video->AvcLevel = data[kLevelOffset];
    video->NalLengthSize = (data[kLengthSizeOffset] & 3) + 1;

    size_t offset = kFirstSetOffset;
    // Appends `count` length-prefixed sets to `destination`; false when one
    // runs past the configuration or the destination's capacity.
    auto copySets = [&](int count, uint8_t* destination, size_t capacity, int32_t* used) {
        size_t total = 0;
        for (int set = 0; set < count; ++set) {
            if (size - offset < 2) return false;
            const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
            if (size - offset - 2 < length) return false;
            if (capacity - total < length + 2) return false;
            std::memcpy(destination + total, data + offset, length + 2);
            total += length + 2;
            offset += length + 2;
        }
        *used = static_cast<int32_t>(total);
        return true;
    };
    if (!copySets(data[kSequenceCountOffset] & 0x1F, video->PrivateData, kAvcParameterSetCapacity, &video->PrivateSize))
        return false;
    if (offset >= size) return false;  // the picture parameter set count is missing
    const int pictureSets = data[offset++];
    return copySets(pictureSets, video->PpsData, sizeof video->PpsData, &video->PpsSize);
}

std::unique_ptr<TrackInfo> TrackEntryReader::ReadAudioTrack(const KaxTrackEntry& entry) {
    const EntryChildren children = CollectChildren(entry);
    std::unique_ptr<TrackInfo> record = StartRecord(MKV_TRACK_AUDIO, children, children.Audio != nullptr);
    if (!record) return nullptr;
    AudioTrackInfo& audio = record->Audio;
    for (size_t index = 0; index < children.Audio->ListSize(); ++index) {
        const EbmlElement* child = (*children.Audio)[static_cast<unsigned int>(index)];
        const EbmlId id(*child);
        if (id == EBML_ID(KaxAudioSamplingFreq)) {
            if (const auto* rate = dynamic_cast<const EbmlFloat*>(child))
                audio.SamplingRate = static_cast<int32_t>(TruncateSingle(rate->GetValue()));
        } else if (const auto* value = dynamic_cast<const EbmlUInteger*>(child)) {
            if (id == EBML_ID(KaxAudioChannels)) audio.Channels = static_cast<int32_t>(value->GetValue());
            else if (id == EBML_ID(KaxAudioBitDepth)) audio.BitDepth = static_cast<int32_t>(value->GetValue());
        }
    }
    CopyLanguage(children, audio.Language);
    if (children.CodecPrivate != nullptr) {
        if (record->Codec == MKV_CODEC_AAC) {
            const size_t size = children.CodecPrivate->GetSize();
            if (size > sizeof audio.PrivateData) return nullptr;
            if (size > 0) std::memcpy(audio.PrivateData, children.CodecPrivate->GetBuffer(), size);
            audio.PrivateSize = static_cast<int32_t>(size);
        } else if (record->Codec == MKV_CODEC_VORBIS) {
            if (!SplitVorbisHeaders(*children.CodecPrivate, &audio)) return nullptr;
        }
    }
    return record;
}

bool TrackEntryReader::SplitVorbisHeaders(const KaxCodecPrivate& codecPrivate, AudioTrackInfo* audio) {
    // Xiph lacing: the packet count minus one, the sizes of the first two
    // packets in 255-continued bytes, then the three packets back to back.
    constexpr uint8_t kContinuation = 255;
    const uint8_t* data = codecPrivate.GetBuffer();
    const size_t size = codecPrivate.GetSize();
    audio->VorbisHeaderSize[0] = audio->VorbisHeaderSize[1] = audio->VorbisHeaderSize[2] = 0;
    size_t offset = 1;
    uint64_t sizes[2] = {0, 0};
    for (uint64_t& packetSize : sizes) {
        uint8_t laceByte = kContinuation;
        while (laceByte == kContinuation) {
            if (data == nullptr || offset >= size) return false;
            laceByte = data[offset++];
            packetSize += laceByte;
        }
    }
    const uint64_t rest = size - offset;
    if (sizes[0] + sizes[1] > rest) return false;
    audio->VorbisHeaderSize[0] = static_cast<int32_t>(sizes[0]);
    audio->VorbisHeaderSize[1] = static_cast<int32_t>(sizes[1]);
    audio->VorbisHeaderSize[2] = static_cast<int32_t>(rest - sizes[0] - sizes[1]);
    audio->VorbisHeaders = data + offset;
    return true;
}

std::unique_ptr<TrackInfo> TrackEntryReader::ReadSubtitleTrack(const KaxTrackEntry& entry) {
    const EntryChildren children = CollectChildren(entry);
    std::unique_ptr<TrackInfo> record = StartRecord(MKV_TRACK_SUBTITLE, children, true);
    if (!record) return nullptr;
    SubtitleTrackInfo& subtitle = record->Subtitle;
    CopyLanguage(children, subtitle.Language);
    if (children.Name != nullptr) CopyName(children.Name->GetValue(), subtitle.Name, kTrackNameCapacity);
    if (children.CodecPrivate != nullptr && children.CodecPrivate->GetSize() > 0) {
        subtitle.PrivateData = children.CodecPrivate->GetBuffer();
        subtitle.PrivateSize = static_cast<int32_t>(children.CodecPrivate->GetSize());
    }
    return record;
}
