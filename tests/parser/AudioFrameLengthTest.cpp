// How long a frame lasts, read from its header: what a lace that begins
// before the segment start is timed by.

#include <gtest/gtest.h>

#include <vector>

#include "AudioFrameLength.h"

namespace QuorTest {
namespace {

AudioTrackInfo Pcm(int32_t channels, int32_t rate, int32_t bits) {
    AudioTrackInfo audio{};
    audio.Channels = channels;
    audio.SamplingRate = rate;
    audio.BitDepth = bits;
    return audio;
}

TEST(AudioFrameLengthTest, FromTheFramesHeaderOrSize) {
    const struct {
        const char* Name;
        int32_t Codec;
        AudioTrackInfo Audio;
        std::vector<uint8_t> Frame;
        REFERENCE_TIME Length;
    } cases[] = {
        // MPEG audio: version bits 4-3 and layer bits 2-1 of the second byte, the rate index of the third.
        {"MPEG-1 layer III, 44.1 kHz: 1152 samples", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0xFB, 0x90, 0x64}, 261224},
        {"MPEG-1 layer II, 48 kHz: 1152 samples", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0xFD, 0x84, 0x00}, 240000},
        {"MPEG-1 layer I, 32 kHz: 384 samples", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0xFF, 0x88, 0x00}, 120000},
        {"MPEG-2 layer III, 22.05 kHz: 576 samples", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0xF3, 0x80, 0x00}, 261224},
        {"MPEG-2.5 layer III, 8 kHz", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0xE3, 0x88, 0x00}, 720000},
        {"no MPEG sync", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0x1B, 0x90, 0x64}, 0},
        {"MPEG reserved rate", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0xFB, 0x9C, 0x64}, 0},
        {"MPEG header cut short", MKV_CODEC_MPEG_AUDIO, {}, {0xFF, 0xFB, 0x90}, 0},
        // AC-3: fscod in the top bits of byte 4, bsid in the top five of byte 5.
        {"AC-3, 48 kHz: 1536 samples", MKV_CODEC_AC3, {}, {0x0B, 0x77, 0, 0, 0x00, 8 << 3}, 320000},
        {"AC-3, 44.1 kHz", MKV_CODEC_AC3, {}, {0x0B, 0x77, 0, 0, 0x40, 8 << 3}, 348299},
        {"E-AC-3, 48 kHz, one block", MKV_CODEC_EAC3, {}, {0x0B, 0x77, 0, 0, 0x00, 16 << 3}, 53333},
        {"E-AC-3, 48 kHz, six blocks", MKV_CODEC_EAC3, {}, {0x0B, 0x77, 0, 0, 0x30, 16 << 3}, 320000},
        {"E-AC-3 at a half rate, 24 kHz", MKV_CODEC_EAC3, {}, {0x0B, 0x77, 0, 0, 0xC0, 16 << 3}, 640000},
        {"AC-3 without its sync word", MKV_CODEC_AC3, {}, {0x0B, 0x78, 0, 0, 0x00, 8 << 3}, 0},
        {"PCM 16-bit stereo at 48 kHz: 1000 sample frames", MKV_CODEC_PCM, Pcm(2, 48000, 16),
         std::vector<uint8_t>(4000, 0), 208333},
        {"PCM without channels", MKV_CODEC_PCM, Pcm(0, 48000, 16), std::vector<uint8_t>(4000, 0), 0},
        {"DTS: not read", MKV_CODEC_DTS, {}, {0x7F, 0xFE, 0x80, 0x01}, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(AudioFrameLength(testCase.Codec, testCase.Audio, testCase.Frame.data(),
                                   static_cast<int32_t>(testCase.Frame.size())),
                  testCase.Length);
    }
    EXPECT_EQ(AudioFrameLength(MKV_CODEC_MPEG_AUDIO, {}, nullptr, 4), 0);
}

}  // namespace
}  // namespace QuorTest
