#pragma once
// `quor-mkv packets FILE`: plays the file through recording sinks and prints
// every sample each pin delivered, with the segments, media-type changes
// and ends of stream around them. The tsv form is the host's packet dump.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SettingsOptions.h"

namespace QuorTool {

enum class PacketsFormat { Text, Tsv, Json };

struct PacketsOptions {
    std::string Path;
    std::optional<double> Seek;  // seconds
    std::optional<double> Stop;  // seconds
    std::optional<int32_t> AudioTrack;
    std::optional<int32_t> SubtitleTrack;
    std::vector<int32_t> Streams;  // enabled through IAMStreamSelect, in order
    std::optional<int32_t> Edition;  // presented through IMKVTimeline, from 0, before the seek
    PacketsFormat Format = PacketsFormat::Text;
    SettingsOptions Settings;
};

int RunPackets(const PacketsOptions& options);

}  // namespace QuorTool
