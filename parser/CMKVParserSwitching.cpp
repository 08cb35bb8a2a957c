// Audio and subtitle track switches: the delivered track changes between two
// frames, and the stream gets a new media type only when the format differs.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "CMKVParser.h"
#include "../include/MatroskaFormatBlocks.h"
#include "MediaTypeBuilders.h"
#include "../include/MediaTypeGuids.h"

namespace {

// Frees the copy of a stream's type on every way out.
struct CurrentMediaType : AM_MEDIA_TYPE {
    CurrentMediaType() : AM_MEDIA_TYPE() {}
    ~CurrentMediaType() { FreeMediaType(*this); }
    CurrentMediaType(const CurrentMediaType&) = delete;
    CurrentMediaType& operator=(const CurrentMediaType&) = delete;
};

// The current type serves the track when its block, read as the first
// members of a WAVEFORMATEX whatever its format type, has the track's
// channels and rate and the 0 that every audio type carries as its byte rate.
bool AudioTypeServes(const AM_MEDIA_TYPE& current, const AudioTrackInfo& audio) {
    constexpr size_t kComparedSize = offsetof(WAVEFORMATEX, nAvgBytesPerSec) + sizeof(DWORD);
    if (current.pbFormat == nullptr || current.cbFormat < kComparedSize) return false;
    WAVEFORMATEX format{};
    std::memcpy(&format, current.pbFormat, kComparedSize);
    return format.nChannels == static_cast<WORD>(audio.Channels) &&
           format.nSamplesPerSec == static_cast<DWORD>(audio.SamplingRate) && format.nAvgBytesPerSec == 0;
}

// The codecs whose type the rule above does not describe (Opus states
// 48 kHz whatever the track says, PCM a byte rate, A_MS/ACM the stored
// structure): their current type serves
// a track when it is the very type the track would get.
bool ComparesWholeType(int32_t codec) {
    switch (codec) {
    case MKV_CODEC_OPUS:
    case MKV_CODEC_FLAC:
    case MKV_CODEC_EAC3:
    case MKV_CODEC_PCM:
    case MKV_CODEC_ACM:
    case MKV_CODEC_ALAC:
        return true;
    default:
        return false;
    }
}

bool SameType(const AM_MEDIA_TYPE& current, const CMediaType& built) {
    return current.majortype == built.majortype && current.subtype == built.subtype &&
           current.formattype == built.formattype && current.cbFormat == built.cbFormat &&
           (current.cbFormat == 0 ||
            (current.pbFormat != nullptr && built.pbFormat != nullptr &&
             std::memcmp(current.pbFormat, built.pbFormat, current.cbFormat) == 0));
}

size_t BoundedLength(const char* text, size_t capacity) {
    size_t length = 0;
    while (length < capacity && text[length] != '\0') ++length;
    return length;
}

size_t BoundedLength(const char16_t* text, size_t capacity) {
    size_t length = 0;
    while (length < capacity && text[length] != 0) ++length;
    return length;
}

bool SubtitleTypeServes(const AM_MEDIA_TYPE& current, const SubtitleTrackInfo& subtitle) {
    using QuorMedia::SUBTITLEINFO;
    if (current.pbFormat == nullptr || current.cbFormat < sizeof(SUBTITLEINFO)) return false;
    SUBTITLEINFO info;
    std::memcpy(&info, current.pbFormat, sizeof info);
    if (info.dwOffset > current.cbFormat) return false;
    const size_t languageLength = BoundedLength(info.IsoLang, sizeof info.IsoLang);
    if (languageLength != BoundedLength(subtitle.Language, sizeof subtitle.Language) ||
        std::memcmp(info.IsoLang, subtitle.Language, languageLength) != 0)
        return false;
    const size_t nameLength = BoundedLength(info.TrackName, kTrackNameCapacity);
    if (nameLength != BoundedLength(subtitle.Name, kTrackNameCapacity) ||
        std::memcmp(info.TrackName, subtitle.Name, nameLength * sizeof(char16_t)) != 0)
        return false;
    const size_t privateSize = current.cbFormat - info.dwOffset;
    if (subtitle.PrivateSize < 0 || privateSize != static_cast<size_t>(subtitle.PrivateSize)) return false;
    return privateSize == 0 ||
           (subtitle.PrivateData != nullptr &&
            std::memcmp(current.pbFormat + info.dwOffset, subtitle.PrivateData, privateSize) == 0);
}

// The type the stream's next frame goes out with: the last one handed to it,
// which a connected pin holds back until that frame (its own current type is
// the old one until then), else the stream's own.
void CurrentTypeOf(CStreamNotify* stream, const CMediaType& sent, AM_MEDIA_TYPE* current) {
    if (sent.majortype != GUID_NULL) {
        CopyMediaType(current, &sent);
    } else {
        stream->GetCurrentMediaType(current);
    }
}

}  // namespace

void CMKVParser::SwitchAudioTrack(int32_t trackNumber) {
    if (TrackRecords == nullptr || trackNumber == AudioTrack) return;
    TrackInfo* track = FindTrack(MKV_TRACK_AUDIO, trackNumber);
    // Not found: the request stays pending.
    if (track == nullptr || AudioStream == nullptr) return;
    CurrentMediaType current;
    CurrentTypeOf(AudioStream, SentAudioType, &current);
    const bool wholeType = ComparesWholeType(track->Codec);
    if (track->Codec != AudioCodec || wholeType || !AudioTypeServes(current, track->Audio)) {
        CMediaType type;
        const HRESULT built = track->Codec == MKV_CODEC_DTS
                                  ? BuildAlternateDtsMediaType(&type, &track->Audio, track->Codec)
                                  : BuildAudioMediaType(track->Codec, &type, &track->Audio);
        const bool serves = SUCCEEDED(built) && track->Codec == AudioCodec && wholeType && SameType(current, type);
        if (SUCCEEDED(built) && !serves) {
            if (SUCCEEDED(AudioStream->ChangeMediaType(&type))) SentAudioType.Set(type);
            AudioStream->MarkDiscontinuity();
            AudioCodec = track->Codec;
            if (track->Codec == MKV_CODEC_AAC) AacFrameDuration = AacFrameDurationFor(track->Audio);
        }
    }
    // The samples follow the track, whatever type the stream kept.
    AudioSwapWidth = PcmSwapWidth(*track);
    AudioTrack = trackNumber;
}

void CMKVParser::SwitchSubtitleTrack(int32_t trackNumber) {
    if (TrackRecords == nullptr || trackNumber == SubtitleTrack) return;
    TrackInfo* track = FindTrack(MKV_TRACK_SUBTITLE, trackNumber);
    if (track == nullptr || SubtitleStream == nullptr) return;
    CurrentMediaType current;
    CurrentTypeOf(SubtitleStream, SentSubtitleType, &current);
    if (track->Codec != SubtitleCodec || !SubtitleTypeServes(current, track->Subtitle)) {
        // A pin connected with Media Foundation's pairing keeps to it.
        const bool mediaFoundation = current.majortype == QuorMedia::MFMediaType_Subtitle;
        CMediaType type;
        const HRESULT built = mediaFoundation
                                  ? BuildMediaFoundationSubtitleType(track->Codec, &type, &track->Subtitle)
                                  : BuildSubtitleMediaType(track->Codec, &type, &track->Subtitle);
        if (SUCCEEDED(built)) {
            if (SUCCEEDED(SubtitleStream->ChangeMediaType(&type))) SentSubtitleType.Set(type);
            SubtitleStream->MarkDiscontinuity();
            SubtitleCodec = track->Codec;
        }
    }
    SubtitleSubType = track->Subtitle.SubType;
    SubtitleTrack = trackNumber;
}

void CMKVParser::FollowType(CStreamNotify* stream, CMediaType* sent, const TrackInfo& track) {
    if (stream == nullptr) return;
    // Built on a copy: the builders may fill in what the record lacks.
    std::unique_ptr<TrackInfo> copy(new (std::nothrow) TrackInfo(track));
    if (!copy) return;
    CMediaType primary;
    CMediaType alternate;
    HRESULT built = E_FAIL;
    HRESULT alternateBuilt = E_FAIL;
    switch (copy->Kind) {
    case MKV_TRACK_VIDEO:
        built = BuildVideoMediaType(&primary, &copy->Video, copy->Codec);
        alternateBuilt = BuildAlternateVfwMediaType(&alternate, &copy->Video, copy->Codec);
        break;
    case MKV_TRACK_AUDIO:
        built = BuildAudioMediaType(copy->Codec, &primary, &copy->Audio);
        alternateBuilt = BuildAlternateDtsMediaType(&alternate, &copy->Audio, copy->Codec);
        if (FAILED(alternateBuilt)) alternateBuilt = BuildAlternateFloatMediaType(&alternate, &copy->Audio, copy->Codec);
        break;
    default:
        built = BuildSubtitleMediaType(copy->Codec, &primary, &copy->Subtitle);
        alternateBuilt = BuildMediaFoundationSubtitleType(copy->Codec, &alternate, &copy->Subtitle);
        break;
    }
    if (FAILED(built)) return;
    CurrentMediaType current;
    CurrentTypeOf(stream, *sent, &current);
    // The same form the pin connected with: its first type or the other.
    const bool useAlternate = SUCCEEDED(alternateBuilt) && current.subtype != primary.subtype &&
                              current.subtype == alternate.subtype && current.majortype == alternate.majortype;
    CMediaType& type = useAlternate ? alternate : primary;
    if (SameType(current, type)) return;
    if (SUCCEEDED(stream->ChangeMediaType(&type))) sent->Set(type);
}
