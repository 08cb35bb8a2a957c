#pragma once
// Track entries the parser tests use again and again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MatroskaWriter.h"

namespace QuorTest {

// An AVCDecoderConfigurationRecord with one SPS and one PPS and NAL lengths
// of `lengthSize` bytes.
inline Bytes AvcConfiguration(int lengthSize) {
    return {0x01, 0x64, 0x00, 0x1F, static_cast<uint8_t>(0xFC | (lengthSize - 1)),
            0xE1, 0x00, 0x04, 0x67, 0x64, 0x00, 0x1F,  // one SPS of 4 bytes
            0x01, 0x00, 0x03, 0x68, 0xEE, 0x3C};       // one PPS of 3 bytes
}

inline TrackEntryFields AvcTrack(uint64_t number, int lengthSize, uint64_t width = 640, uint64_t height = 480) {
    TrackEntryFields track = VideoTrack(number, "V_MPEG4/ISO/AVC");
    if (lengthSize > 0) track.CodecPrivate = AvcConfiguration(lengthSize);
    track.Video->PixelWidth = width;
    track.Video->PixelHeight = height;
    return track;
}

// An HEVCDecoderConfigurationRecord of Main profile, level 93 (3.1), with
// NAL lengths of `lengthSize` bytes and one VPS, SPS and PPS.
inline Bytes HevcConfiguration(int lengthSize) {
    return {0x01,                                // configurationVersion
            0x01,                                // profile space 0, tier 0, general_profile_idc 1
            0x60, 0x00, 0x00, 0x00,              // profile compatibility flags
            0x90, 0x00, 0x00, 0x00, 0x00, 0x00,  // constraint indicator flags
            0x5D,                                // general_level_idc 93
            0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8,  // segmentation, parallelism, chroma, bit depths
            0x00, 0x00,                          // avgFrameRate
            static_cast<uint8_t>(0x0C | (lengthSize - 1)),  // one temporal layer, nested; lengthSizeMinusOne
            0x03,                                // numOfArrays
            0xA0, 0x00, 0x01, 0x00, 0x03, 0x40, 0x01, 0x0C,        // VPS
            0xA1, 0x00, 0x01, 0x00, 0x04, 0x42, 0x01, 0x01, 0x01,  // SPS
            0xA2, 0x00, 0x01, 0x00, 0x02, 0x44, 0x01};             // PPS
}
// The parameter sets above as the format block carries them: each with a 2-byte length.
inline Bytes HevcParameterSets() {
    return {0x00, 0x03, 0x40, 0x01, 0x0C, 0x00, 0x04, 0x42, 0x01, 0x01, 0x01, 0x00, 0x02, 0x44, 0x01};
}

inline TrackEntryFields HevcTrack(uint64_t number, int lengthSize, uint64_t width = 640, uint64_t height = 480) {
    TrackEntryFields track = VideoTrack(number, "V_MPEGH/ISO/HEVC");
    track.CodecPrivate = HevcConfiguration(lengthSize);
    track.Video->PixelWidth = width;
    track.Video->PixelHeight = height;
    return track;
}

// An AV1CodecConfigurationRecord (av1C) without configOBUs: main profile, level 4.0.
inline Bytes Av1Configuration() { return {0x81, 0x08, 0x0C, 0x00}; }

inline TrackEntryFields PictureTrack(uint64_t number, const std::string& codecId, uint64_t width, uint64_t height,
                                     std::optional<Bytes> codecPrivate = std::nullopt) {
    TrackEntryFields track = VideoTrack(number, codecId);
    track.CodecPrivate = codecPrivate;
    track.Video->PixelWidth = width;
    track.Video->PixelHeight = height;
    return track;
}

inline TrackEntryFields SoundTrack(uint64_t number, const std::string& codecId, double rate, uint64_t channels) {
    TrackEntryFields track = AudioTrack(number, codecId);
    track.Audio->SamplingFrequency = FloatValue{rate, 8};
    track.Audio->Channels = channels;
    return track;
}

inline TrackEntryFields PcmTrack(uint64_t number, const std::string& codecId, uint64_t bitDepth, uint64_t channels = 2,
                                 double rate = 48000) {
    TrackEntryFields track = SoundTrack(number, codecId, rate, channels);
    track.Audio->BitDepth = bitDepth;
    return track;
}

// An OpusHead of `channels` channels, pre-skip 312, input rate 48 kHz, mapping family 0.
inline Bytes OpusHead(uint8_t channels = 2) {
    return {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 0x01, channels, 0x38, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// An Opus track; SeekPreRoll (nanoseconds) written only when given.
inline TrackEntryFields OpusTrack(uint64_t number, std::optional<uint64_t> seekPreRoll = std::nullopt) {
    TrackEntryFields track = SoundTrack(number, "A_OPUS", 48000, 2);
    track.CodecPrivate = OpusHead();
    track.SeekPreRoll = seekPreRoll;
    return track;
}

inline TrackEntryFields Flagged(TrackEntryFields track, uint64_t flagDefault) {
    track.FlagDefault = flagDefault;
    return track;
}

}  // namespace QuorTest
