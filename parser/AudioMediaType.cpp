/*
 * Turns the description of a Matroska audio track into a DirectShow media type: major type,
 * subtype and a format block a decoder can read. BuildAudioMediaType picks a helper by codec; the
 * helper checks the track, allocates the block, copies the format in and only then sets subtype
 * and format type. The two alternate builders reuse those helpers and differ from the main result
 * in the subtype alone. AAC is the one case that may change the track: BuildAac has BuildAacConfig
 * write a configuration into it when none was stored, and AacSamplingRate reads the rate back out
 * of such a configuration.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../include/MatroskaFormatBlocks.h"
#include "MediaTypeBuilders.h"
#include "../include/MediaTypeGuids.h"

namespace {

// The same value is the first field of MEDIASUBTYPE_RAW_AAC1, so tag and subtype agree.
constexpr WORD kAacFormatTag = 0xFF;
constexpr int32_t kMpegLayer3SubType = 2;  // "A_MPEG/L3"
// The fwHeadLayer of MPEG audio layer codes 0, 1 and 2.
constexpr WORD kMpegHeadLayers[] = {ACM_MPEG_LAYER1, ACM_MPEG_LAYER2, ACM_MPEG_LAYER3};
// Must equal the entry count of kMpegHeadLayers, because BuildMpegAudio uses it as the bound
// before indexing.
constexpr int32_t kMpegLayerCount = 3;

// The MPEG-4 Audio sampling frequency table; the AudioSpecificConfig stores an index into it.
constexpr int32_t kAacSamplingRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
// Must equal the table's length. Indexes 13 and 14 are therefore treated as carrying no rate, and
// 15 is handled apart.
constexpr int32_t kAacSamplingRateCount = 13;
// An index of 15 says that the rate follows as 24 explicit bits.
constexpr int32_t kAacExplicitRateIndex = 15;
// Channel configurations 1 to 7 stand for these channel counts.
constexpr int32_t kAacChannelCounts[] = {1, 2, 3, 4, 5, 6, 8};
// The configuration is the array index plus one, so eight channels (index 6) give configuration 7,
// and seven channels have none.
constexpr int32_t kAacChannelConfigurationCount = 7;
// AudioSpecificConfig bit fields: 5 bits audioObjectType, 4 bits
// samplingFrequencyIndex, 4 bits channelConfiguration, 3 zero flag bits.
constexpr int kAacObjectTypeShift = 11;
constexpr int kAacRateIndexShift = 7;
constexpr int kAacChannelShift = 3;
// 5 + 4 + 4 + 3 bits make 16, so the configuration is exactly two bytes.
constexpr int32_t kAacConfigSize = 2;
constexpr int32_t kAacFallbackRate = 48000;

// Opus is decoded at 48 kHz whatever the track's SamplingFrequency says.
constexpr DWORD kOpusDecodingRate = 48000;
constexpr int32_t kBitsPerByte = 8;
// A plain WAVEFORMATEX describes PCM of at most two channels of 16 bits;
// beyond that the stream needs a WAVEFORMATEXTENSIBLE.
constexpr int32_t kPlainPcmChannels = 2;
// Both limits must hold for the plain form; exceeding either one selects the extensible block in
// BuildPcm.
constexpr int32_t kPlainPcmBits = 16;
// The structures are packed to 40 and 18 bytes, so this is 22, the cbSize a WAVEFORMATEXTENSIBLE
// must carry.
constexpr WORD kExtensibleExtraSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

// The speaker layout Windows assumes for a channel count (ksmedia.h's
// KSAUDIO_SPEAKER_MONO, _STEREO, _QUAD, _5POINT1 and _7POINT1_SURROUND, and
// the layouts between them); beyond eight channels, no positions.
constexpr DWORD kChannelMasks[] = {
    0,
    SPEAKER_FRONT_CENTER,
    SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT,
    SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER,
    SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT,
    SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT,
    SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT |
        SPEAKER_BACK_RIGHT,
    SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT |
        SPEAKER_BACK_RIGHT | SPEAKER_BACK_CENTER,
    SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT |
        SPEAKER_BACK_RIGHT | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT,
};
// The highest valid index into kChannelMasks, not its length: the table has nine entries because
// it starts at zero channels.
constexpr int32_t kLargestMaskedChannelCount = 8;

// Fills only what the track tells. wFormatTag and cbSize are left alone, so callers pass a zeroed
// structure and set them afterwards. Byte rate and block alignment become 0; BuildPcm, which can
// compute them, must overwrite them after this call.
void FillWaveFormat(WAVEFORMATEX& format, const AudioTrackInfo& audio) {
    format.nChannels = static_cast<WORD>(audio.Channels);
    format.nSamplesPerSec = static_cast<DWORD>(audio.SamplingRate);
    format.nAvgBytesPerSec = 0;
    format.nBlockAlign = 0;
    format.wBitsPerSample = static_cast<WORD>(audio.BitDepth);
}

// For codecs whose block carries no extra bytes. The format tag and cbSize stay 0 from the
// initialization, so the subtype alone names the codec. On a failed allocation it returns before
// subtype and format type are touched.
HRESULT BuildPlainWave(CMediaType* type, const AudioTrackInfo& audio, const GUID& subtype) {
    BYTE* block = type->AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (block == nullptr) return E_OUTOFMEMORY;
    WAVEFORMATEX format{};
    FillWaveFormat(format, audio);
    std::memcpy(block, &format, sizeof format);
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return S_OK;
}

// The longest layer 3 frame at a rate: MPEG-1 (32 kHz and up) carries 1152
// samples a frame at up to 320 kbit/s, MPEG-2 and 2.5 carry 576 at up to
// 160 kbit/s; one padding byte more. Bytes = samples / 8 × bit rate / rate.
constexpr int32_t kMpeg1LowestRate = 32000;
constexpr uint32_t kMpeg1FrameFactor = 1152 / 8;
constexpr uint32_t kMpeg1HighestBitRate = 320000;
constexpr uint32_t kMpeg2FrameFactor = 576 / 8;
constexpr uint32_t kMpeg2HighestBitRate = 160000;
constexpr WORD kPaddingByte = 1;

// MPEGLAYER3WAVEFORMAT's nBlockSize: the track tells neither the bit rate nor
// the padding, so the largest frame its rate allows; 0 without a rate.
WORD LargestLayer3Frame(int32_t samplingRate) {
    // Also keeps the division below from dividing by zero.
    if (samplingRate <= 0) return 0;
    const bool mpeg1 = samplingRate >= kMpeg1LowestRate;
    // At 44100 Hz: 144 × 320000 / 44100 = 1044, and with the padding byte 1045. At 24000 Hz: 72 ×
    // 160000 / 24000 = 480, giving 481. The products stay far below the 32-bit limit.
    const uint32_t bytes = (mpeg1 ? kMpeg1FrameFactor * kMpeg1HighestBitRate : kMpeg2FrameFactor * kMpeg2HighestBitRate) /
                           static_cast<uint32_t>(samplingRate);
    // Very low rates would exceed the WORD field: 100 Hz gives 115200 bytes, which is cut to 65535
    // instead of wrapping.
    return static_cast<WORD>(std::min<uint32_t>(bytes + kPaddingByte, UINT16_MAX));
}

// Layer 3 has a format block of its own, the one MP3 decoders read
// (wID must be MPEGLAYER3_ID_MPEG); the codec delay is unknown, 0.
HRESULT BuildMpegLayer3(CMediaType* type, const AudioTrackInfo& audio) {
    BYTE* block = type->AllocFormatBuffer(sizeof(MPEGLAYER3WAVEFORMAT));
    if (block == nullptr) return E_OUTOFMEMORY;
    MPEGLAYER3WAVEFORMAT format{};
    FillWaveFormat(format.wfx, audio);
    format.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    // The bytes that follow the WAVEFORMATEX part: wID, fdwFlags, nBlockSize, nFramesPerBlock and
    // nCodecDelay.
    format.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format.wID = MPEGLAYER3_ID_MPEG;
    format.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    format.nBlockSize = LargestLayer3Frame(audio.SamplingRate);
    // One frame per block, which is why nBlockSize above is the size of a single frame.
    format.nFramesPerBlock = 1;
    format.nCodecDelay = 0;
    std::memcpy(block, &format, sizeof format);
    type->SetSubtype(&QuorMedia::MEDIASUBTYPE_MP3);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return S_OK;
}

HRESULT BuildMpegAudio(CMediaType* type, const AudioTrackInfo& audio) {
    // Guards the kMpegHeadLayers lookup further down as well as refusing unknown layers.
    if (audio.SubType < 0 || audio.SubType >= kMpegLayerCount) return E_NOTIMPL;
    if (audio.SubType == kMpegLayer3SubType) return BuildMpegLayer3(type, audio);
    BYTE* block = type->AllocFormatBuffer(sizeof(MPEG1WAVEFORMAT));
    if (block == nullptr) return E_OUTOFMEMORY;
    MPEG1WAVEFORMAT format{};
    FillWaveFormat(format.wfx, audio);
    format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    // The packed structure is 40 bytes, so 22 follow the WAVEFORMATEX.
    format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    format.fwHeadLayer = kMpegHeadLayers[audio.SubType];
    format.fwHeadMode = ACM_MPEG_STEREO;
    std::memcpy(block, &format, sizeof format);
    type->SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return S_OK;
}

// A WAVEFORMATEX of the track with `tag` and `samplesPerSecond`, followed by
// `extraSize` bytes (its cbSize) from `extra`.
HRESULT BuildWaveWithExtra(CMediaType* type, const AudioTrackInfo& audio, WORD tag, DWORD samplesPerSecond,
                           const uint8_t* extra, int32_t extraSize, const GUID& subtype) {
    // cbSize is a WORD, so more than 65535 extra bytes could not be described. A null pointer is
    // accepted only together with a size of 0.
    if (extraSize < 0 || extraSize > UINT16_MAX || (extraSize > 0 && extra == nullptr)) return E_INVALIDARG;
    const size_t size = static_cast<size_t>(extraSize);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX) + size));
    if (block == nullptr) return E_OUTOFMEMORY;
    WAVEFORMATEX format{};
    FillWaveFormat(format, audio);
    format.wFormatTag = tag;
    // Replaces the track's rate that FillWaveFormat has just stored, so this line must come after
    // that call. Opus and AAC depend on it, as their rate can differ from the track's.
    format.nSamplesPerSec = samplesPerSecond;
    format.cbSize = static_cast<WORD>(size);
    std::memcpy(block, &format, sizeof format);
    // WAVEFORMATEX is packed to 18 bytes, so the extra data starts directly behind cbSize, where
    // decoders look for it.
    if (size > 0) std::memcpy(block + sizeof format, extra, size);
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return S_OK;
}

// A_MS/ACM: the stored WAVEFORMATEX and its extra bytes as the format block;
// the subtype is its wFormatTag, or a WAVEFORMATEXTENSIBLE's SubFormat.
HRESULT BuildStoredWave(CMediaType* type, const AudioTrackInfo& audio) {
    // The stored bytes are read by offset with memcpy, since a byte pointer promises no alignment
    // for a WORD or a GUID.
    constexpr size_t kFormatTagOffset = offsetof(WAVEFORMATEX, wFormatTag);
    constexpr size_t kSubFormatOffset = offsetof(WAVEFORMATEXTENSIBLE, SubFormat);
    // Shorter data cannot hold a whole WAVEFORMATEX, cbSize included. The track is then reported
    // as unsupported, not as an invalid argument.
    if (audio.ExtraData == nullptr || audio.ExtraSize < static_cast<int32_t>(sizeof(WAVEFORMATEX))) return E_NOTIMPL;
    const size_t size = static_cast<size_t>(audio.ExtraSize);
    WORD tag = 0;
    std::memcpy(&tag, audio.ExtraData + kFormatTagOffset, sizeof tag);
    GUID subtype = QuorMedia::WaveFormatSubtype(tag);
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // The SubFormat is the last field of the extensible structure, so the full size must be
        // present before it is read.
        if (size < sizeof(WAVEFORMATEXTENSIBLE)) return E_NOTIMPL;
        std::memcpy(&subtype, audio.ExtraData + kSubFormatOffset, sizeof subtype);
    }
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(size));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, audio.ExtraData, size);
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return S_OK;
}

// Takes the track by non-const reference because a missing configuration is generated into it. A
// later call then finds PrivateSize above 0 and uses the same bytes again.
HRESULT BuildAac(CMediaType* type, AudioTrackInfo& audio) {
    // Fails when the track's rate or channel count has no code in the configuration tables.
    if (audio.PrivateSize <= 0 && !BuildAacConfig(&audio)) return E_UNEXPECTED;
    // Must precede both uses of PrivateData below, which read as many bytes as PrivateSize says.
    if (audio.PrivateSize > kAudioPrivateCapacity) return E_INVALIDARG;
    // Without a stored rate the configuration's is the one the decoder will use.
    const int32_t rate = audio.SamplingRateAbsent ? AacSamplingRate(&audio) : audio.SamplingRate;
    return BuildWaveWithExtra(type, audio, kAacFormatTag, static_cast<DWORD>(rate), audio.PrivateData,
                              audio.PrivateSize, QuorMedia::MEDIASUBTYPE_RAW_AAC1);
}

HRESULT BuildVorbis(CMediaType* type, const AudioTrackInfo& audio) {
    // The three sizes are summed as size_t after each is checked for a negative value, which the
    // conversion would otherwise turn into a huge length.
    size_t headersSize = 0;
    for (int32_t size : audio.VorbisHeaderSize) {
        if (size < 0) return E_INVALIDARG;
        headersSize += static_cast<size_t>(size);
    }
    if (headersSize > 0 && audio.VorbisHeaders == nullptr) return E_INVALIDARG;
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(QuorMedia::VORBISFORMAT2) + headersSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    QuorMedia::VORBISFORMAT2 format{};
    format.Channels = static_cast<DWORD>(audio.Channels);
    format.SamplesPerSec = static_cast<DWORD>(audio.SamplingRate);
    format.BitsPerSample = static_cast<DWORD>(audio.BitDepth);
    for (int header = 0; header < 3; ++header) format.HeaderSize[header] = static_cast<DWORD>(audio.VorbisHeaderSize[header]);
    std::memcpy(block, &format, sizeof format);
    // The headers already lie back to back in VorbisHeaders, so one copy moves them all;
    // HeaderSize lets the decoder split them again.
    if (headersSize > 0) std::memcpy(block + sizeof format, audio.VorbisHeaders, headersSize);
    type->SetSubtype(&QuorMedia::MEDIASUBTYPE_Vorbis2);
    type->SetFormatType(&QuorMedia::FORMAT_VorbisFormat2);
    return S_OK;
}

// Whole bytes per sample of the track's form; 0 for a depth no PCM stream has.
int32_t PcmBytesPerSample(const AudioTrackInfo& audio) {
    // Integer samples may have 8, 16, 24 or 32 bits, floats 32 or 64. So 24 bits give 3, while 20
    // bits, or a 16-bit float, give 0 and BuildPcm refuses the track.
    const int32_t bits = audio.BitDepth;
    const bool whole = bits > 0 && bits % kBitsPerByte == 0;
    if (audio.SubType == kPcmFloat) return bits == 32 || bits == 64 ? bits / kBitsPerByte : 0;
    return whole && bits <= 32 ? bits / kBitsPerByte : 0;
}

// PCM needs exact block alignment and byte rate, so unlike the compressed formats it refuses a
// track without a usable depth, channel count or rate.
HRESULT BuildPcm(CMediaType* type, const AudioTrackInfo& audio) {
    const int32_t bytesPerSample = PcmBytesPerSample(audio);
    if (bytesPerSample == 0 || audio.Channels <= 0 || audio.Channels > UINT16_MAX || audio.SamplingRate <= 0)
        return E_NOTIMPL;
    // Six channels of 24 bits give 6 × 3 = 18 bytes per sample frame, and at 48000 Hz 864000 bytes
    // per second.
    const uint64_t blockAlign = static_cast<uint64_t>(audio.Channels) * static_cast<uint64_t>(bytesPerSample);
    // nBlockAlign is a WORD: 20000 channels of 4 bytes would need 80000 and be truncated.
    if (blockAlign > UINT16_MAX) return E_NOTIMPL;
    const bool isFloat = audio.SubType == kPcmFloat;
    // Stereo 32-bit float also takes the extensible form, because its depth exceeds 16 bits.
    const bool extensible = audio.Channels > kPlainPcmChannels || audio.BitDepth > kPlainPcmBits;
    const size_t blockSize = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(blockSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    // The larger structure serves both forms: its first member is the WAVEFORMATEX, so copying
    // only blockSize bytes yields a correct plain block.
    WAVEFORMATEXTENSIBLE format{};
    FillWaveFormat(format.Format, audio);
    format.Format.nBlockAlign = static_cast<WORD>(blockAlign);
    format.Format.nAvgBytesPerSec = static_cast<DWORD>(blockAlign * static_cast<uint64_t>(audio.SamplingRate));
    if (extensible) {
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.cbSize = kExtensibleExtraSize;
        format.Samples.wValidBitsPerSample = static_cast<WORD>(audio.BitDepth);
        // The checks above guarantee at least one channel, and this test caps the index at 8, the
        // last table entry.
        format.dwChannelMask = audio.Channels <= kLargestMaskedChannelCount ? kChannelMasks[audio.Channels] : 0;
        format.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    } else {
        format.Format.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    }
    std::memcpy(block, &format, blockSize);
    type->SetSubtype(isFloat ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return S_OK;
}

}  // namespace

// The major type is set before the codec is examined, so it is set even when E_NOTIMPL comes back.
// Callers must go by the result.
HRESULT BuildAudioMediaType(int32_t codec, CMediaType* type, AudioTrackInfo* audio) {
    if (type == nullptr || audio == nullptr) return E_INVALIDARG;
    type->SetType(&MEDIATYPE_Audio);
    switch (codec) {
    case MKV_CODEC_MPEG_AUDIO:
        return BuildMpegAudio(type, *audio);
    case MKV_CODEC_AC3:
        return BuildPlainWave(type, *audio, MEDIASUBTYPE_DOLBY_AC3);
    case MKV_CODEC_DTS:
        return BuildPlainWave(type, *audio, QuorMedia::MEDIASUBTYPE_DTS);
    case MKV_CODEC_AAC:
        return BuildAac(type, *audio);
    case MKV_CODEC_VORBIS:
        return BuildVorbis(type, *audio);
    case MKV_CODEC_OPUS:
        // The ExtraData bytes follow the WAVEFORMATEX unchanged, as they do for FLAC and ALAC;
        // only Opus replaces the track's rate.
        return BuildWaveWithExtra(type, *audio, WAVE_FORMAT_OPUS, kOpusDecodingRate, audio->ExtraData, audio->ExtraSize,
                                  QuorMedia::MFAudioFormat_Opus);
    case MKV_CODEC_FLAC:
        return BuildWaveWithExtra(type, *audio, WAVE_FORMAT_FLAC, static_cast<DWORD>(audio->SamplingRate),
                                  audio->ExtraData, audio->ExtraSize, QuorMedia::MFAudioFormat_FLAC);
    case MKV_CODEC_EAC3:
        return BuildPlainWave(type, *audio, QuorMedia::MEDIASUBTYPE_DOLBY_DDPLUS);
    case MKV_CODEC_PCM:
        return BuildPcm(type, *audio);
    case MKV_CODEC_ACM:
        return BuildStoredWave(type, *audio);
    case MKV_CODEC_TRUEHD:
        return BuildPlainWave(type, *audio, QuorMedia::MEDIASUBTYPE_DOLBY_TRUEHD);
    case MKV_CODEC_ALAC:
        return BuildWaveWithExtra(type, *audio, WAVE_FORMAT_ALAC, static_cast<DWORD>(audio->SamplingRate),
                                  audio->ExtraData, audio->ExtraSize, QuorMedia::MFAudioFormat_ALAC);
    default:
        return E_NOTIMPL;
    }
}

// Offers the same format block as the main DTS type under the second subtype, for decoders that
// know only that one.
HRESULT BuildAlternateDtsMediaType(CMediaType* type, const AudioTrackInfo* audio, int32_t codec) {
    if (type == nullptr || audio == nullptr) return E_INVALIDARG;
    type->SetType(&MEDIATYPE_Audio);
    if (codec != MKV_CODEC_DTS) return E_NOTIMPL;
    return BuildPlainWave(type, *audio, QuorMedia::MEDIASUBTYPE_DTS_Alternate);
}

// Offers a float track under the plain PCM subtype. Codec and sample form are checked before the
// type is touched.
HRESULT BuildAlternateFloatMediaType(CMediaType* type, const AudioTrackInfo* audio, int32_t codec) {
    if (type == nullptr || audio == nullptr) return E_INVALIDARG;
    if (codec != MKV_CODEC_PCM || audio->SubType != kPcmFloat) return E_NOTIMPL;
    type->SetType(&MEDIATYPE_Audio);
    // The block still says float (its format tag or SubFormat), as renderers read it.
    const HRESULT built = BuildPcm(type, *audio);
    // BuildPcm has set the IEEE float subtype, so the replacement has to come after it, and only
    // on success.
    if (SUCCEEDED(built)) type->SetSubtype(&MEDIASUBTYPE_PCM);
    return built;
}

// Writes a two-byte AudioSpecificConfig into the track from its SubType, rate and channels. Rate
// and channel count must match a table entry exactly; otherwise it returns false with the track
// unchanged.
bool BuildAacConfig(AudioTrackInfo* audio) {
    if (audio == nullptr) return false;
    int32_t rateIndex = -1;
    for (int32_t index = 0; index < kAacSamplingRateCount; ++index) {
        if (kAacSamplingRates[index] == audio->SamplingRate) rateIndex = index;
    }
    int32_t channelConfiguration = -1;
    for (int32_t index = 0; index < kAacChannelConfigurationCount; ++index) {
        if (kAacChannelCounts[index] == audio->Channels) channelConfiguration = index + 1;
    }
    if (rateIndex < 0 || channelConfiguration < 0) return false;
    // SubType 2 at 44100 Hz (index 4) in stereo: 2 << 11 is 0x1000, 4 << 7 is 0x200 and 2 << 3 is
    // 0x10, together 0x1210, stored as the bytes 0x12 0x10.
    const uint32_t config = static_cast<uint32_t>(audio->SubType) << kAacObjectTypeShift |
                            static_cast<uint32_t>(rateIndex) << kAacRateIndexShift |
                            static_cast<uint32_t>(channelConfiguration) << kAacChannelShift;
    // High byte first, because the configuration is read as a bit stream from its most significant
    // bit.
    audio->PrivateData[0] = static_cast<uint8_t>(config >> 8);
    audio->PrivateData[1] = static_cast<uint8_t>(config);
    audio->PrivateSize = kAacConfigSize;
    return true;
}

// Prefers a rate the file really stored, then the one in the configuration, then the fallback. The
// result is always above 0.
int32_t AacSamplingRate(const AudioTrackInfo* audio) {
    if (audio == nullptr) return kAacFallbackRate;
    if (audio->SamplingRate > 0 && !audio->SamplingRateAbsent) return audio->SamplingRate;
    // Without a rate of the track's own or of its configuration: Matroska's
    // default when the demultiplexer filled it in, else 48 kHz.
    const int32_t fallback = audio->SamplingRate > 0 ? audio->SamplingRate : kAacFallbackRate;
    if (audio->PrivateSize < kAacConfigSize || audio->PrivateSize > kAudioPrivateCapacity) return fallback;
    // audioObjectType (5 bits; 31 escapes to 6 more) then the 4-bit index.
    const uint8_t* config = audio->PrivateData;
    // Loads the first eight bytes with the first one on top and zeros for missing ones. The
    // longest path reads 5 + 6 + 4 + 24 = 39 bits, so 64 are enough.
    uint64_t bits = 0;
    const int32_t available = audio->PrivateSize < 8 ? audio->PrivateSize : 8;
    for (int32_t index = 0; index < 8; ++index) bits = bits << 8 | (index < available ? config[index] : 0);
    const int32_t availableBits = available * 8;
    int position = 0;
    // Returns the next `count` bits from the top and advances. With the bytes 0x12 0x10, taking 5
    // bits gives 2 and the next 4 give 4, which the table maps to 44100.
    auto take = [&](int count) {
        const uint64_t value = bits >> (64 - position - count) & ((uint64_t{1} << count) - 1);
        position += count;
        return static_cast<int32_t>(value);
    };
    constexpr int32_t kEscapedObjectType = 31;
    constexpr int kObjectTypeBits = 5, kObjectTypeEscapeBits = 6, kRateIndexBits = 4, kExplicitRateBits = 24;
    // The object type itself is not needed; the reads only move the position to the rate index.
    if (take(kObjectTypeBits) == kEscapedObjectType) take(kObjectTypeEscapeBits);
    const int32_t rateIndex = take(kRateIndexBits);
    if (position > availableBits) return fallback;
    if (rateIndex < kAacSamplingRateCount) return kAacSamplingRates[rateIndex];
    if (rateIndex == kAacExplicitRateIndex) {
        const int32_t rate = take(kExplicitRateBits);
        // An explicit rate needs 33 bits, or 39 after an escape, hence five bytes. In a shorter
        // configuration the padding zeros would be taken for part of the rate, so the fallback is
        // used.
        if (position <= availableBits && rate > 0) return rate;
    }
    return fallback;
}
