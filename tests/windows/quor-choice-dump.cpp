// quor-choice-dump FILE [--audio-language LIST] [--subtitle-language LIST]
// [--subtitle-mode MODE] [--webm]: builds the graph of a file and prints the
// tracks the splitter chose (the current audio and subtitle track, every
// stream of IAMStreamSelect with its flags, LCID and name), what IMKVFileInfo
// tells of the file (every TrackEntry, the rule behind each choice, the
// Segment's facts), then the packet dump of one run; "refused" alone when the splitter does not take the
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
#include "../../include/IMKVFileInfo.h"
#include "../../include/IMKVSettings.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "SystemGraphDriver.h"
#else
#include "HostGraphDriver.h"
#endif

namespace {

// The longest wait for the end of the one run; past it the program still prints what the sinks
// received and exits with 1.
constexpr DWORD kRunMilliseconds = 60000;

struct Arguments {
    std::string Path;
    // Kept in command-line order, because ApplySettings makes one call for each entry: an option
    // given twice is set twice, the later value last.
    std::vector<std::pair<std::string, std::string>> Settings;  // option, value
    bool WebM = false;
};

// Accepts options and the path in any order, and returns false for an unknown option, a second
// path or no path at all.
bool ParseArguments(int argc, char** argv, Arguments* arguments) {
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--webm") {
            arguments->WebM = true;
        } else if ((argument == "--audio-language" || argument == "--subtitle-language" || argument == "--subtitle-mode") &&
                   index + 1 < argc) {
            // The next argument is taken as the value whatever it looks like: in "a.mkv
            // --audio-language --webm" the value is "--webm" and WebM stays false. An option that
            // comes last, without a value, matches neither this branch nor the path branch and is
            // a usage error.
            arguments->Settings.emplace_back(argument, argv[++index]);
        } else if (arguments->Path.empty() && argument.rfind("--", 0) != 0) {
            // Searching backwards from position 0 can only match at the very start, so the test
            // above means "does not begin with two dashes". A name with a single leading dash is
            // still taken as the path.
            arguments->Path = argument;
        } else {
            return false;
        }
    }
    return !arguments->Path.empty();
}

#ifndef _WIN32
// Called through the PrepareSplitter option set in Run. The first setting that is refused ends the
// loop, and its code is returned with the later ones left unset.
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
            // An unknown word becomes -1 and is still passed on, which leaves the verdict on it to
            // SetSubtitleMode.
            const int32_t mode = setting.second == "forced"     ? MKV_SUBTITLE_MODE_FORCED
                                 : setting.second == "language" ? MKV_SUBTITLE_MODE_LANGUAGE
                                 : setting.second == "file"     ? MKV_SUBTITLE_MODE_FILE
                                                                : -1;
            hr = settings->SetSubtitleMode(mode);
        }
        if (FAILED(hr)) return hr;
    }
    // Without --webm the setter is not called at all, so the splitter keeps the value it already
    // has.
    return arguments.WebM ? settings->SetOpenWebM(1) : S_OK;
}
#endif

std::string ChoiceText(GraphDriver& graph) {
    std::string text;
    ComPtr<IMKVAudioControl> audio;
    ComPtr<IMKVSubtitleControl> subtitle;
    // -2 is printed for a track whose control interface cannot be had, which keeps both lines in
    // the output in either case.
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
    // A stream that cannot be described gets a "failed" line and the loop goes on, so one failure
    // does not hide the streams after it.
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0, group = 0;
        LCID lcid = 0;
        WCHAR* name = nullptr;
        if (FAILED(select->Info(static_cast<LONG>(index), nullptr, &flags, &lcid, &group, &name, nullptr, nullptr))) {
            text += "stream " + std::to_string(index) + " failed\n";
            continue;
        }
        // Holds only the numbers, whose length is bounded. The name can be of any length and is
        // therefore appended to the string instead of being formatted into this buffer.
        char line[96];
        std::snprintf(line, sizeof line, "stream %lu group %lu flags %lu lcid 0x%04lX ", static_cast<unsigned long>(index),
                      static_cast<unsigned long>(group), static_cast<unsigned long>(flags), static_cast<unsigned long>(lcid));
        text += line + QuorHost::ToUtf8(name) + "\n";
        // Info allocates the name with the COM task allocator and leaves freeing it to the caller.
        // ToUtf8 has made its copy by then.
        CoTaskMemFree(name);
    }
    return text;
}

// A string of IMKVFileInfo in UTF-8, "-" when the file has none.
std::string FileInfoString(IMKVFileInfo* info, int32_t position, int32_t which) {
    LPWSTR text = nullptr;
    // Compares with S_OK instead of using SUCCEEDED, so a success code such as S_FALSE also gives
    // "-".
    if (info->GetTrackString(position, which, &text) != S_OK || text == nullptr) return "-";
    const std::string value = QuorHost::ToUtf8(text);
    CoTaskMemFree(text);
    return value;
}

// Every field IMKVFileInfo gives, a line a fact, so that the two faces compare field by field.
std::string FileInfoText(GraphDriver& graph) {
    ComPtr<IMKVFileInfo> info;
    int32_t count = 0;
    if (FAILED(graph.QuerySplitter(IID_IMKVFileInfo, reinterpret_cast<void**>(info.GetAddressOf()))) ||
        FAILED(info->GetTrackCount(&count)))
        return "no file info\n";
    std::string text;
    char line[256];
    MKV_FILE_FACTS file = {};
    // The structure states its own size before the call, as is usual for Windows structures passed
    // by pointer; the zeroing above makes a field left unfilled print as 0.
    file.cbSize = sizeof file;
    if (SUCCEEDED(info->GetFileFacts(&file))) {
        std::snprintf(line, sizeof line, "file cues %d segment %llu+%llu missing %llu\n", file.HasCues,
                      static_cast<unsigned long long>(file.SegmentDataStart), static_cast<unsigned long long>(file.SegmentSize),
                      static_cast<unsigned long long>(file.MissingClusterBytes));
        text += line;
    }
    for (int32_t position = 0; position < count; ++position) {
        // Made anew for each track, so that no value of the track before can show up in this one's
        // line.
        MKV_TRACK_FACTS track = {};
        track.cbSize = sizeof track;
        if (FAILED(info->GetTrack(position, &track))) {
            text += "track " + std::to_string(position) + " failed\n";
            continue;
        }
        std::snprintf(line, sizeof line,
                      "track %d type %u number %llu index %d playable %d chosen %d default %d flags 0x%02X video %dx%d "
                      "(%dx%d) %lld ns audio %d ch %d Hz %d bit encodings %u\n",
                      position, track.TrackType, static_cast<unsigned long long>(track.TrackNumber), track.Index, track.Playable,
                      track.Chosen, track.Default, track.Flags, track.Width, track.Height, track.DisplayWidth,
                      track.DisplayHeight, static_cast<long long>(track.FrameDuration), track.Channels, track.SamplingRate,
                      track.BitDepth, track.EncodingCount);
        text += line;
        // The strings are added outside the fixed buffer because their length is not known. Each
        // label is printed even when its value is "-", so the line has the same parts for every
        // track.
        text += "  codec " + FileInfoString(info.Get(), position, MKV_TRACK_STRING_CODEC_ID) + " language " +
                FileInfoString(info.Get(), position, MKV_TRACK_STRING_LANGUAGE) + " bcp47 " +
                FileInfoString(info.Get(), position, MKV_TRACK_STRING_LANGUAGE_BCP47) + " name " +
                FileInfoString(info.Get(), position, MKV_TRACK_STRING_NAME) + " reason " +
                FileInfoString(info.Get(), position, MKV_TRACK_STRING_REASON) + "\n";
        for (uint32_t index = 0; index < track.EncodingCount; ++index) {
            MKV_CONTENT_ENCODING encoding = {};
            encoding.cbSize = sizeof encoding;
            // A failed entry is skipped without a line, but the track line above still shows the
            // full count: "encodings 2" followed by one encoding line means that one could not be
            // read.
            if (FAILED(info->GetTrackEncoding(position, static_cast<int32_t>(index), &encoding))) continue;
            std::snprintf(line, sizeof line, "  encoding order %llu scope %llu type %llu algorithm %llu settings %u\n",
                          static_cast<unsigned long long>(encoding.Order), static_cast<unsigned long long>(encoding.Scope),
                          static_cast<unsigned long long>(encoding.Type),
                          static_cast<unsigned long long>(encoding.CompressionAlgorithm), encoding.SettingsSize);
            text += line;
        }
    }
    for (int32_t kind : {MKV_CHOICE_KIND_VIDEO, MKV_CHOICE_KIND_AUDIO, MKV_CHOICE_KIND_SUBTITLE}) {
        // -1 is what the line shows when GetChoice fails; the code is tested again when printing,
        // so a value written by a failing call is not shown.
        int32_t rule = -1;
        LPWSTR language = nullptr;
        const HRESULT hr = info->GetChoice(kind, &rule, &language);
        text += "choice " + std::to_string(kind) + " rule " + std::to_string(SUCCEEDED(hr) ? rule : -1) + " language " +
                (language != nullptr ? QuorHost::ToUtf8(language) : std::string("-")) + "\n";
        // Needs no null check, as CoTaskMemFree does nothing for a null pointer.
        CoTaskMemFree(language);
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
    // Refused instead of ignored, since a run that dropped the options would print choices made
    // under other settings than those asked for.
    if (!arguments.Settings.empty() || arguments.WebM) {
        std::fprintf(stderr, "quor-choice-dump: on Windows the settings come from the registry\n");
        return 2;
    }
    std::unique_ptr<GraphDriver> graph(new SystemGraphDriver);
#else
    // The plain pointer is kept because SetOptions is not part of GraphDriver; the unique_ptr on
    // the next line is the owner.
    auto* host = new HostGraphDriver;
    std::unique_ptr<GraphDriver> graph(host);
    CSplitterGraph::Options options;
    // The lambda refers to arguments instead of copying it. That holds because arguments is
    // declared before graph and so outlives it. The options must be set before Open, which passes
    // them on to the graph.
    options.PrepareSplitter = [&arguments](IBaseFilter* splitter) { return ApplySettings(arguments, splitter); };
    host->SetOptions(options);
#endif
    std::string reason;
    // A refusal is a result to compare, not an error of this program, so it goes to stdout with
    // status 0 and nothing is written to stderr.
    if (FAILED(graph->Open(arguments.Path, &reason))) {
        std::fputs("refused\n", stdout);
        return 0;
    }
    // Queried before the run, so the text shows the choices as Open left them.
    std::string output = ChoiceText(*graph) + FileInfoText(*graph);
    const HRESULT run = graph->RunToCompletion(kRunMilliseconds);
    // Stopped before the dump is taken, also after a run that failed or timed out, so that the
    // sinks are not read while packets still arrive.
    graph->Stop();
    output += graph->Dump();
    // Written before the result of the run is judged, so a failed run still shows the packets that
    // came through.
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
    // In text mode the C runtime would turn each "\n" into "\r\n", and the output would no longer
    // equal that of the Linux build byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int status = Run(argc, argv);
    // Only a successful CoInitializeEx, S_FALSE included, has to be balanced. The graph is a local
    // of Run, so its COM objects are already released here.
    if (SUCCEEDED(com)) CoUninitialize();
    return status;
#else
    return Run(argc, argv);
#endif
}
