// quor-choice-dump FILE [--audio-language LIST] [--subtitle-language LIST]
// [--subtitle-mode MODE] [--webm]: builds the graph of a file and prints the
// tracks the splitter chose (the current audio and subtitle track, every
// stream of IAMStreamSelect with its flags, LCID and name), then the packet
// dump of one run; "refused" alone when the splitter does not take the
// file. Built for Windows it runs in the system's filter graph with the
// registered DLL, which reads its settings from the registry (the options
// are refused); built for Linux it runs the host's graph and sets the
// options through IMKVSettings. The two outputs must be equal when the
// registry holds what the options say.
// Exit status 0, 1 with the failing step on stderr, 2 for a usage error.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "GraphDriver.h"
#include "TextEncoding.h"
#include "../../include/IMKVSettings.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "SystemGraphDriver.h"
#else
#include "HostGraphDriver.h"
#endif

namespace {

constexpr DWORD kRunMilliseconds = 60000;

struct Arguments {
    std::string Path;
    std::vector<std::pair<std::string, std::string>> Settings;  // option, value
    bool WebM = false;
};

bool ParseArguments(int argc, char** argv, Arguments* arguments) {
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--webm") {
            arguments->WebM = true;
        } else if ((argument == "--audio-language" || argument == "--subtitle-language" || argument == "--subtitle-mode") &&
                   index + 1 < argc) {
            arguments->Settings.emplace_back(argument, argv[++index]);
        } else if (arguments->Path.empty() && argument.rfind("--", 0) != 0) {
            arguments->Path = argument;
        } else {
            return false;
        }
    }
    return !arguments->Path.empty();
}

#ifndef _WIN32
HRESULT ApplySettings(const Arguments& arguments, IBaseFilter* splitter) {
    ComPtr<IMKVSettings> settings;
    HRESULT hr = splitter->QueryInterface(IID_IMKVSettings, reinterpret_cast<void**>(settings.GetAddressOf()));
    if (FAILED(hr)) return hr;
    for (const auto& setting : arguments.Settings) {
        if (setting.first == "--audio-language") {
            hr = settings->SetAudioLanguages(setting.second.c_str());
        } else if (setting.first == "--subtitle-language") {
            hr = settings->SetSubtitleLanguages(setting.second.c_str());
        } else {
            const int32_t mode = setting.second == "forced"     ? MKV_SUBTITLE_MODE_FORCED
                                 : setting.second == "language" ? MKV_SUBTITLE_MODE_LANGUAGE
                                 : setting.second == "file"     ? MKV_SUBTITLE_MODE_FILE
                                                                : -1;
            hr = settings->SetSubtitleMode(mode);
        }
        if (FAILED(hr)) return hr;
    }
    return arguments.WebM ? settings->SetOpenWebM(1) : S_OK;
}
#endif

std::string ChoiceText(GraphDriver& graph) {
    std::string text;
    ComPtr<IMKVAudioControl> audio;
    ComPtr<IMKVSubtitleControl> subtitle;
    int32_t audioIndex = -2, subtitleIndex = -2;
    if (SUCCEEDED(graph.AudioControl(audio.GetAddressOf()))) audio->GetCurrentAudioTrack(&audioIndex);
    if (SUCCEEDED(graph.QuerySplitter(IID_IMKVSubtitleControl, reinterpret_cast<void**>(subtitle.GetAddressOf()))))
        subtitle->GetCurrentSubtitleTrack(&subtitleIndex);
    text += "audio " + std::to_string(audioIndex) + "\nsubtitle " + std::to_string(subtitleIndex) + "\n";
    ComPtr<IAMStreamSelect> select;
    DWORD count = 0;
    if (FAILED(graph.QuerySplitter(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()))) ||
        FAILED(select->Count(&count)))
        return text + "no streams\n";
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0, group = 0;
        LCID lcid = 0;
        WCHAR* name = nullptr;
        if (FAILED(select->Info(static_cast<LONG>(index), nullptr, &flags, &lcid, &group, &name, nullptr, nullptr))) {
            text += "stream " + std::to_string(index) + " failed\n";
            continue;
        }
        char line[96];
        std::snprintf(line, sizeof line, "stream %lu group %lu flags %lu lcid 0x%04lX ", static_cast<unsigned long>(index),
                      static_cast<unsigned long>(group), static_cast<unsigned long>(flags), static_cast<unsigned long>(lcid));
        text += line + QuorHost::ToUtf8(name) + "\n";
        CoTaskMemFree(name);
    }
    return text;
}

int Run(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, &arguments)) {
        std::fprintf(stderr, "usage: quor-choice-dump FILE [--audio-language LIST] [--subtitle-language LIST] "
                             "[--subtitle-mode MODE] [--webm]\n");
        return 2;
    }
#ifdef _WIN32
    if (!arguments.Settings.empty() || arguments.WebM) {
        std::fprintf(stderr, "quor-choice-dump: on Windows the settings come from the registry\n");
        return 2;
    }
    std::unique_ptr<GraphDriver> graph(new SystemGraphDriver);
#else
    auto* host = new HostGraphDriver;
    std::unique_ptr<GraphDriver> graph(host);
    CSplitterGraph::Options options;
    options.PrepareSplitter = [&arguments](IBaseFilter* splitter) { return ApplySettings(arguments, splitter); };
    host->SetOptions(options);
#endif
    std::string reason;
    if (FAILED(graph->Open(arguments.Path, &reason))) {
        std::fputs("refused\n", stdout);
        return 0;
    }
    std::string output = ChoiceText(*graph);
    const HRESULT run = graph->RunToCompletion(kRunMilliseconds);
    graph->Stop();
    output += graph->Dump();
    std::fwrite(output.data(), 1, output.size(), stdout);
    if (FAILED(run)) {
        std::fprintf(stderr, "quor-choice-dump: %s: the run did not complete (0x%08X)\n", arguments.Path.c_str(),
                     static_cast<unsigned>(run));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int status = Run(argc, argv);
    if (SUCCEEDED(com)) CoUninitialize();
    return status;
#else
    return Run(argc, argv);
#endif
}
