#include "SettingsOptions.h"

#include <vector>

#include "ComPtr.h"
#include "TrackPreferences.h"
#include "../include/IMKVSettings.h"

namespace QuorTool {

namespace {

ComPtr<IMKVSettings> SettingsOf(IBaseFilter* splitter) {
    ComPtr<IMKVSettings> settings;
    if (splitter != nullptr) splitter->QueryInterface(IID_IMKVSettings, reinterpret_cast<void**>(settings.GetAddressOf()));
    return settings;
}

nlohmann::ordered_json ListOf(const char* text) {
    std::vector<std::string> languages;
    TrackPreferences::ParseLanguageList(text, &languages);
    return languages;
}

}  // namespace

HRESULT SettingsOptions::Apply(IBaseFilter* splitter) const {
    ComPtr<IMKVSettings> settings = SettingsOf(splitter);
    if (!settings) return E_NOINTERFACE;
    HRESULT result = S_OK;
    if (AudioLanguages && FAILED(result = settings->SetAudioLanguages(AudioLanguages->c_str()))) return result;
    if (SubtitleLanguages && FAILED(result = settings->SetSubtitleLanguages(SubtitleLanguages->c_str()))) return result;
    if (SubtitleMode) {
        ::SubtitleMode mode = ::SubtitleMode::File;
        if (!TrackPreferences::ParseSubtitleMode(*SubtitleMode, &mode)) return E_INVALIDARG;
        if (FAILED(result = settings->SetSubtitleMode(static_cast<int32_t>(mode)))) return result;
    }
    if (OpenWebM && FAILED(result = settings->SetOpenWebM(1))) return result;
    return S_OK;
}

CSplitterGraph::Options SettingsOptions::GraphOptions() const {
    CSplitterGraph::Options options;
    const SettingsOptions copy = *this;
    options.PrepareSplitter = [copy](IBaseFilter* splitter) { return copy.Apply(splitter); };
    return options;
}

std::string CheckLanguageList(const std::string& list) {
    std::vector<std::string> languages;
    if (TrackPreferences::ParseLanguageList(list, &languages)) return std::string();
    if (list.size() > TrackPreferences::kMaxListLength)
        return "longer than " + std::to_string(TrackPreferences::kMaxListLength) + " characters";
    return "not a comma-separated list of language codes (ISO 639 or BCP 47, such as jpn,en-US)";
}

nlohmann::ordered_json DescribeSettings(IBaseFilter* splitter) {
    nlohmann::ordered_json described;
    ComPtr<IMKVSettings> settings = SettingsOf(splitter);
    if (!settings) return described;
    char list[MKV_LANGUAGE_LIST_CAPACITY] = {};
    described["audio_languages"] =
        SUCCEEDED(settings->GetAudioLanguages(list, MKV_LANGUAGE_LIST_CAPACITY)) ? ListOf(list) : nlohmann::ordered_json::array();
    described["subtitle_languages"] =
        SUCCEEDED(settings->GetSubtitleLanguages(list, MKV_LANGUAGE_LIST_CAPACITY)) ? ListOf(list) : nlohmann::ordered_json::array();
    int32_t mode = MKV_SUBTITLE_MODE_FILE;
    settings->GetSubtitleMode(&mode);
    described["subtitle_mode"] = TrackPreferences::SubtitleModeName(static_cast<::SubtitleMode>(mode));
    int32_t webm = 0;
    settings->GetOpenWebM(&webm);
    described["open_webm"] = webm != 0;
    return described;
}

}  // namespace QuorTool
