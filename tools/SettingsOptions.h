#pragma once
// The user's settings as quor-mkv's options give them (--audio-language,
// --subtitle-language, --subtitle-mode, --webm), set through the splitter's
// IMKVSettings before it reads the file, as a settings page would have set
// them; and the settings in force as the interface reports them.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "CSplitterGraph.h"

namespace QuorTool {

struct SettingsOptions {
    std::optional<std::string> AudioLanguages;     // a comma-separated list
    std::optional<std::string> SubtitleLanguages;  // the same
    std::optional<std::string> SubtitleMode;       // file, forced or language
    bool OpenWebM = false;

    // Sets what was given on the splitter; the first failure.
    HRESULT Apply(IBaseFilter* splitter) const;
    // Graph options whose splitter gets these settings.
    CSplitterGraph::Options GraphOptions() const;
};

// Whether a --audio-language or --subtitle-language value is a list the
// splitter takes; empty when it is, else why not.
std::string CheckLanguageList(const std::string& list);

// The settings in force, as IMKVSettings reports them: audio_languages,
// subtitle_languages (arrays), subtitle_mode, open_webm.
nlohmann::ordered_json DescribeSettings(IBaseFilter* splitter);

}  // namespace QuorTool
