// quor-render-check FILE: what a player that lets the system build its graph
// gets for FILE: IGraphBuilder::RenderFile, the filters it chose, the run to
// the graph's event, and then what the audio renderer is fed, counted in a
// second graph RenderFile builds, with a counting sink in the renderer's place.
// One line per fact, tab-separated:
//   render   S_OK, VFW_S_PARTIAL_RENDER or the failure's code
//   filter   each filter by its class (the splitter, the system's file source,
//            decoders and renderers by name, others by their friendly name), sorted
//   event    complete, errorabort, event N, or none (no event in the time allowed)
//   renderer the audio renderer's input: PCM sample frames, bytes and MD5,
//            or "none" when the graph has no audio renderer
// Exit status 0 when every line was printed, 1 when COM or the graph fails.

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CSinkFilter.h"
#include "ComPtr.h"
#include "DirectShowSdk.h"
#include "SplitterIdentity.h"
#include "SystemPins.h"
#include "TextEncoding.h"

QUOR_INTERFACE_ID(IMediaControl, IID_IMediaControl);
QUOR_INTERFACE_ID(IMediaEvent, IID_IMediaEvent);

namespace {

constexpr CLSID kMpegAudioDecoder = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
constexpr CLSID kMpegLayer3Decoder = {0x38BE3000, 0xDBF4, 0x11D0, {0x86, 0x0E, 0x00, 0xA0, 0x24, 0xCF, 0xEF, 0x6D}};
// How long a run may take before the check stops waiting.
constexpr long kRunLimitMilliseconds = 30000;

const struct {
    const CLSID* Class;
    const char* Name;
} kKnownFilters[] = {
    {&kExpectedSplitterClsid, "Quor Matroska Splitter"},
    {&CLSID_AsyncReader, "File Source (Async)"},
    {&kMpegAudioDecoder, "MPEG Audio Decoder"},
    {&kMpegLayer3Decoder, "MPEG Layer-3 Decoder"},
    {&CLSID_DSoundRender, "DirectSound Audio Renderer"},
    {&CLSID_AudioRender, "Audio Renderer (waveOut)"},
};

std::string Hex(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string FilterName(IBaseFilter* filter) {
    CLSID filterClass = {};
    if (SUCCEEDED(filter->GetClassID(&filterClass))) {
        for (const auto& known : kKnownFilters) {
            if (filterClass == *known.Class) return known.Name;
        }
    }
    FILTER_INFO info = {};
    if (FAILED(filter->QueryFilterInfo(&info))) return "?";
    if (info.pGraph != nullptr) info.pGraph->Release();
    return QuorHost::ToUtf8(info.achName);
}

std::vector<ComPtr<IBaseFilter>> Filters(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> listed;
    if (FAILED(graph->EnumFilters(listed.GetAddressOf()))) return filters;
    IBaseFilter* filter = nullptr;
    while (listed->Next(1, &filter, nullptr) == S_OK) {
        filters.emplace_back(filter);
        filter->Release();
    }
    return filters;
}

bool IsAudioRenderer(IBaseFilter* filter) {
    CLSID filterClass = {};
    return SUCCEEDED(filter->GetClassID(&filterClass)) &&
           (filterClass == CLSID_DSoundRender || filterClass == CLSID_AudioRender);
}

std::string RunToEvent(IGraphBuilder* graph) {
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()))))
        return "none";
    long code = 0;
    std::string event = "none";
    if (SUCCEEDED(control->Run()) && SUCCEEDED(events->WaitForCompletion(kRunLimitMilliseconds, &code))) {
        if (code == EC_COMPLETE) {
            event = "complete";
        } else if (code == EC_ERRORABORT) {
            event = "errorabort";
        } else {
            event = "event " + std::to_string(code);
        }
    }
    control->Stop();
    return event;
}

// The audio renderer's feed of a graph not yet run, into a counting sink in its place.
std::string CountRendererInput(IGraphBuilder* graph) {
    ComPtr<IBaseFilter> renderer;
    for (ComPtr<IBaseFilter>& filter : Filters(graph)) {
        if (IsAudioRenderer(filter.Get())) renderer = filter;
    }
    if (!renderer) return "none";
    ComPtr<IPin> rendererInput = FirstPin(renderer.Get(), PINDIR_INPUT);
    ComPtr<IPin> feed;
    AM_MEDIA_TYPE type = {};
    if (!rendererInput || FAILED(rendererInput->ConnectedTo(feed.GetAddressOf())) ||
        FAILED(rendererInput->ConnectionMediaType(&type)))
        return "unconnected";
    std::string result;
    HRESULT made = S_OK;
    auto* sink = new CSinkFilter(nullptr, &made, SinkMode::Drop);
    sink->NonDelegatingAddRef();
    HRESULT hr = graph->RemoveFilter(renderer.Get());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(sink, L"Counting sink");
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(feed.Get(), sink->InputPin(), &type);
    if (FAILED(hr)) {
        result = "sink-refused " + Hex(hr);
    } else {
        const std::string event = RunToEvent(graph);
        const auto* wave = type.cbFormat >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat) : nullptr;
        const LONGLONG frames = wave != nullptr && wave->nBlockAlign > 0 ? sink->TotalBytes() / wave->nBlockAlign : 0;
        result = std::to_string(frames) + "\t" + std::to_string(sink->TotalBytes()) + "\t" + sink->StreamMd5() + "\t" + event;
    }
    graph->RemoveFilter(sink);
    sink->NonDelegatingRelease();
    FreeMediaType(type);
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quor-render-check FILE\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int status = 0;
    {
        ComPtr<IGraphBuilder> graph;
        ComPtr<IGraphBuilder> counted;  // the file rendered again, for the count
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(graph.GetAddressOf()))) ||
            FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(counted.GetAddressOf())))) {
            std::fprintf(stderr, "quor-render-check: no filter graph\n");
            CoUninitialize();
            return 1;
        }
        const HRESULT rendered = graph->RenderFile(argv[1], nullptr);
        std::string lines = "render\t";
        lines += rendered == S_OK ? "S_OK" : rendered == VFW_S_PARTIAL_RENDER ? "VFW_S_PARTIAL_RENDER" : Hex(rendered);
        lines += "\n";
        std::vector<std::string> names;
        for (ComPtr<IBaseFilter>& filter : Filters(graph.Get())) names.push_back(FilterName(filter.Get()));
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) lines += "filter\t" + name + "\n";
        // Each step's line as soon as it is known: a run that hangs shows where.
        auto print = [](std::string* text) {
            std::fwrite(text->data(), 1, text->size(), stdout);
            std::fflush(stdout);
            text->clear();
        };
        print(&lines);
        if (SUCCEEDED(rendered)) {
            lines = "event\t" + RunToEvent(graph.Get()) + "\n";
            print(&lines);
            graph.Reset();
            lines = "renderer\t";
            lines += SUCCEEDED(counted->RenderFile(argv[1], nullptr)) ? CountRendererInput(counted.Get()) : "not-rendered";
            lines += "\n";
            print(&lines);
        }
    }
    CoUninitialize();
    return status;
}
