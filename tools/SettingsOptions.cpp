/*
 * Carries the user's options to the splitter's IMKVSettings and reads the settings in force back
 * as JSON. GraphOptions wraps Apply in a callback that receives the splitter, so a graph can be
 * given the settings without knowing them. Apply and DescribeSettings share one table of subtitle
 * modes, read by name in the first and by number in the second.
 */
#include "SettingsOptions.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "ComPtr.h"
#include "../include/IMKVSettings.h"

namespace QuorTool {

namespace {

// Empty when the splitter is null or lacks the interface; the callers test the pointer, not an
// HRESULT.
ComPtr<IMKVSettings> SettingsOf(IBaseFilter* splitter) {
    ComPtr<IMKVSettings> settings;
    if (splitter != nullptr) splitter->QueryInterface(IID_IMKVSettings, reinterpret_cast<void**>(settings.GetAddressOf()));
    return settings;
}

// The items of a list as IMKVSettings gives it: comma-separated, without spaces.
nlohmann::ordered_json ListOf(const std::string& text) {
    std::vector<std::string> languages;
    size_t start = 0;
    while (start < text.size()) {
        // The last item has no comma, so the search result is capped at the text's length. Empty
        // items are skipped: "jpn,,eng" gives "jpn" and "eng", and an empty text gives an empty
        // array.
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) languages.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return languages;
}

// The subtitle modes by the names the options and `info` use.
const struct {
    int32_t Mode;
    const char* Name;
} kSubtitleModes[] = {{MKV_SUBTITLE_MODE_FILE, "file"}, {MKV_SUBTITLE_MODE_FORCED, "forced"}, {MKV_SUBTITLE_MODE_LANGUAGE, "language"}};

}  // namespace

// Settings not given are left as the splitter has them, but a list given as an empty string is
// still set. On a failure, calls already made are not undone. Mode names must match exactly, case
// included.
HRESULT SettingsOptions::Apply(IBaseFilter* splitter) const {
    ComPtr<IMKVSettings> settings = SettingsOf(splitter);
    if (!settings) return E_NOINTERFACE;
    HRESULT result = S_OK;
    if (AudioLanguages && FAILED(result = settings->SetAudioLanguages(AudioLanguages->c_str()))) return result;
    if (SubtitleLanguages && FAILED(result = settings->SetSubtitleLanguages(SubtitleLanguages->c_str()))) return result;
    if (SubtitleMode) {
        const auto* known = std::find_if(std::begin(kSubtitleModes), std::end(kSubtitleModes),
                                         [this](const auto& mode) { return *SubtitleMode == mode.Name; });
        if (known == std::end(kSubtitleModes)) return E_INVALIDARG;
        if (FAILED(result = settings->SetSubtitleMode(known->Mode))) return result;
    }
    // Can only switch WebM on; false leaves the splitter's own value alone.
    if (OpenWebM && FAILED(result = settings->SetOpenWebM(1))) return result;
    return S_OK;
}

CSplitterGraph::Options SettingsOptions::GraphOptions() const {
    CSplitterGraph::Options options;
    // The callback holds its own copy, so it stays valid after this object is gone.
    const SettingsOptions copy = *this;
    options.PrepareSplitter = [copy](IBaseFilter* splitter) { return copy.Apply(splitter); };
    return options;
}

std::string CheckLanguageList(const std::string& list) {
    // The splitter is the judge of what it takes, as it is for a settings page.
    ComPtr<IBaseFilter> splitter;
    if (FAILED(CSplitterGraph::CreateSplitter(splitter.GetAddressOf()))) return "cannot be checked: the splitter could not be created";
    ComPtr<IMKVSettings> settings = SettingsOf(splitter.Get());
    if (!settings) return "cannot be checked: the splitter has no settings";
    if (SUCCEEDED(settings->SetAudioLanguages(list.c_str()))) return std::string();
    // The capacity counts the terminating null. Length is looked at only after a refusal, to
    // choose the message.
    constexpr size_t kMaxListLength = MKV_LANGUAGE_LIST_CAPACITY - 1;
    if (list.size() > kMaxListLength) return "longer than " + std::to_string(kMaxListLength) + " characters";
    return "not a comma-separated list of language codes (ISO 639 or BCP 47, such as jpn,en-US)";
}

nlohmann::ordered_json DescribeSettings(IBaseFilter* splitter) {
    nlohmann::ordered_json described;
    ComPtr<IMKVSettings> settings = SettingsOf(splitter);
    if (!settings) return described;
    // One buffer serves both lists, as ListOf copies the items out before the second call.
    char list[MKV_LANGUAGE_LIST_CAPACITY] = {};
    described["audio_languages"] =
        SUCCEEDED(settings->GetAudioLanguages(list, MKV_LANGUAGE_LIST_CAPACITY)) ? ListOf(list) : nlohmann::ordered_json::array();
    described["subtitle_languages"] =
        SUCCEEDED(settings->GetSubtitleLanguages(list, MKV_LANGUAGE_LIST_CAPACITY)) ? ListOf(list) : nlohmann::ordered_json::array();
    int32_t mode = MKV_SUBTITLE_MODE_FILE;
    settings->GetSubtitleMode(&mode);
    // An unknown mode reads as the default, as the splitter treats it.
    const char* modeName = kSubtitleModes[0].Name;
    for (const auto& known : kSubtitleModes) {
        if (known.Mode == mode) modeName = known.Name;
    }
    described["subtitle_mode"] = modeName;
    int32_t webm = 0;
    settings->GetOpenWebM(&webm);
    described["open_webm"] = webm != 0;
    return described;
}

}  // namespace QuorTool
