#pragma once
// `quor-mkv info FILE [--json]`: the file as the splitter reads it — its
// duration and cue index, every track record, the tracks chosen, and each
// output pin with the media types it offers and their decoded format blocks.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "SettingsOptions.h"

namespace QuorTool {

class SplitterSession;

struct InfoOptions {
    std::string Path;
    bool Json = false;
    std::optional<int32_t> Edition;  // presented through IMKVTimeline, from 0
    SettingsOptions Settings;
};

// The exit status; the description on stdout, problems on stderr.
int RunInfo(const InfoOptions& options);

// What `info --json` prints, for an opened session.
nlohmann::ordered_json DescribeFile(SplitterSession& session, const std::string& path);

}  // namespace QuorTool
