#pragma once
// Track entries the parser tests use again and again.

#include <cstdint>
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

inline TrackEntryFields SoundTrack(uint64_t number, const std::string& codecId, double rate, uint64_t channels) {
    TrackEntryFields track = AudioTrack(number, codecId);
    track.Audio->SamplingFrequency = FloatValue{rate, 8};
    track.Audio->Channels = channels;
    return track;
}

inline TrackEntryFields Flagged(TrackEntryFields track, uint64_t flagDefault) {
    track.FlagDefault = flagDefault;
    return track;
}

}  // namespace QuorTest
