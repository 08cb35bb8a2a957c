#include "AudioFrameLength.h"

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int32_t kBitsPerByte = 8;

REFERENCE_TIME Length(int64_t samples, int64_t rate) { return rate > 0 ? samples * kUnitsPerSecond / rate : 0; }

// ISO/IEC 11172-3 and 13818-3: the 11-bit sync, the version (3 MPEG-1, 2
// MPEG-2, 0 MPEG-2.5), the layer (3 layer I, 2 layer II, 1 layer III) and
// the sampling index of the second and third bytes.
REFERENCE_TIME MpegAudioFrameLength(const uint8_t* frame, int32_t size) {
    constexpr int32_t kHeaderSize = 4;
    constexpr int32_t kMpeg1Rates[] = {44100, 48000, 32000};
    constexpr int kVersionMpeg1 = 3, kVersionMpeg2 = 2, kVersionReserved = 1;
    constexpr int kLayer1 = 3, kLayer2 = 2;  // 1 is layer III
    // Samples per frame: layer I; layer II, and layer III of MPEG-1; layer III of MPEG-2 and 2.5.
    constexpr int64_t kLayer1Samples = 384, kFullFrameSamples = 1152, kHalfFrameSamples = 576;
    if (size < kHeaderSize || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) return 0;
    const int version = (frame[1] >> 3) & 0x03;
    const int layer = (frame[1] >> 1) & 0x03;
    const int rateIndex = (frame[2] >> 2) & 0x03;
    constexpr int kReservedRateIndex = 3;
    if (version == kVersionReserved || layer == 0 || rateIndex == kReservedRateIndex) return 0;
    const int32_t rate = kMpeg1Rates[rateIndex] >> (version == kVersionMpeg1 ? 0 : version == kVersionMpeg2 ? 1 : 2);
    const int64_t samples = layer == kLayer1                                ? kLayer1Samples
                            : layer == kLayer2 || version == kVersionMpeg1 ? kFullFrameSamples
                                                                           : kHalfFrameSamples;
    return Length(samples, rate);
}

// ATSC A/52: the sync word 0x0B77; bsid (the fifth bits of byte 5) up to 10
// is AC-3, six blocks of 256 samples at fscod's rate; 11 to 16 is E-AC-3,
// whose numblkscod says the blocks (fscod 3: six blocks at fscod2's half rates).
REFERENCE_TIME Ac3FrameLength(const uint8_t* frame, int32_t size) {
    constexpr int32_t kHeaderSize = 6;
    constexpr int32_t kRates[] = {48000, 44100, 32000};
    constexpr int32_t kHalfRates[] = {24000, 22050, 16000};
    constexpr int32_t kBlocks[] = {1, 2, 3, 6};
    constexpr int32_t kSamplesPerBlock = 256;
    constexpr int32_t kAc3Blocks = 6;  // also E-AC-3 at the half rates
    constexpr int kLastAc3Bsid = 10, kLastEac3Bsid = 16;
    if (size < kHeaderSize || frame[0] != 0x0B || frame[1] != 0x77) return 0;
    const int bsid = frame[5] >> 3;
    const int fscod = frame[4] >> 6;
    constexpr int kReservedRate = 3;
    if (bsid <= kLastAc3Bsid) return fscod == kReservedRate ? 0 : Length(kAc3Blocks * kSamplesPerBlock, kRates[fscod]);
    if (bsid > kLastEac3Bsid) return 0;
    if (fscod == kReservedRate) {
        const int fscod2 = (frame[4] >> 4) & 0x03;
        return fscod2 == kReservedRate ? 0 : Length(kAc3Blocks * kSamplesPerBlock, kHalfRates[fscod2]);
    }
    return Length(static_cast<int64_t>(kBlocks[(frame[4] >> 4) & 0x03]) * kSamplesPerBlock, kRates[fscod]);
}

}  // namespace

REFERENCE_TIME AudioFrameLength(int32_t codec, const AudioTrackInfo& audio, const uint8_t* frame, int32_t size) {
    if (frame == nullptr || size <= 0) return 0;
    switch (codec) {
    case MKV_CODEC_MPEG_AUDIO: return MpegAudioFrameLength(frame, size);
    case MKV_CODEC_AC3:
    case MKV_CODEC_EAC3: return Ac3FrameLength(frame, size);
    case MKV_CODEC_PCM: {
        const int64_t frameBytes = static_cast<int64_t>(audio.Channels) * (audio.BitDepth / kBitsPerByte);
        return frameBytes > 0 ? Length(size / frameBytes, audio.SamplingRate) : 0;
    }
    default: return 0;
    }
}
