// quor-render-check FILE [--play seek|cycle|whole|switch]: what a player that
// lets the system build its graph gets for FILE: IGraphBuilder::RenderFile,
// the filters it chose, the type the audio renderer takes, the run to the
// graph's event, and then what the audio renderer is fed, counted in a
// second graph RenderFile builds, with a counting sink in the renderer's place.
// One line per fact, tab-separated:
//   render   S_OK, VFW_S_PARTIAL_RENDER or the failure's code
//   filter   each filter by its class (the splitter, the system's file source,
//            decoders and renderers by name, others by their friendly name), sorted
//   type     connected (the audio renderer's input) or offered (the first type
//            of the splitter's Audio pin, when nothing renders it): subtype,
//            format type, bFixedSizeSamples, lSampleSize, the format block in hex
//   event    complete, errorabort, event N, or none (no event in the time allowed)
//   renderer the audio renderer's input: PCM sample frames, bytes and MD5,
//            or "none" when the graph has no audio renderer
// With --play, the graph plays as a player drives it instead, the system's
// Sample Grabber before its audio renderer counting the PCM the renderer is
// fed, and one line tells what it received:
//   played   ACTION START FRAMES EVENT MILLISECONDS FIRST DURATION: for `seek` (seeks while
//            running to 25%, 50% and 10% of the duration, half a second apart),
//            `cycle` (a seek to 50%, a second's play, Stop, Pause, Run) and `whole` (from the
//            start), the PCM sample frames fed from START (100 ns, the last
//            seek's target or the position the cycle resumed at) to the event,
//            how long the run took, how long after the last seek (or the
//            cycle's Stop) the first of that PCM reached the renderer, and the
//            duration IMediaSeeking gave before the run (100 ns)
//   switch   for `switch` (a file whose first audio track sounds and whose
//            second is silent): 1.5 s into the run, IAMStreamSelect::Enable on
//            the other audio stream; its result, then the milliseconds after
//            Enable until Info shows it enabled, until the first silent PCM
//            reached the renderer, and from the position at Enable to that
//            PCM's time (-1: never), and the graph's event
// Exit status 0 when every line was printed, 1 when COM or the graph fails.

#include <fcntl.h>
#include <io.h>

#include <windows.h>
#include <qedit.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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
QUOR_INTERFACE_ID(IAMStreamSelect, IID_IAMStreamSelect);
QUOR_INTERFACE_ID(ISampleGrabber, IID_ISampleGrabber);

namespace {

constexpr CLSID kMpegAudioDecoder = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
constexpr CLSID kMpegLayer3Decoder = {0x38BE3000, 0xDBF4, 0x11D0, {0x86, 0x0E, 0x00, 0xA0, 0x24, 0xCF, 0xEF, 0x6D}};
constexpr CLSID kSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// How long a run may take before the check stops waiting.
constexpr long kRunLimitMilliseconds = 30000;
// A player's pauses between its seeks, and its play before a cycle or a switch.
constexpr DWORD kBetweenSeeksMilliseconds = 500;
constexpr DWORD kBeforeCycleMilliseconds = 1000;
constexpr DWORD kBeforeSwitchMilliseconds = 1500;
// How long the switch may take to show before the check stops looking.
constexpr ULONGLONG kSwitchLimitMilliseconds = 10000;
// A 16-bit PCM buffer whose mean magnitude is below this is silence (the
// sounding track is a sine at half scale, about 10,000).
constexpr long kSilenceLevel = 64;
constexpr long kAudioGroup = 1;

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

std::string GuidString(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string TypeLine(const char* kind, const AM_MEDIA_TYPE& type) {
    static const char kDigits[] = "0123456789abcdef";
    std::string bytes;
    for (ULONG index = 0; type.pbFormat != nullptr && index < type.cbFormat; ++index) {
        bytes += kDigits[type.pbFormat[index] >> 4];
        bytes += kDigits[type.pbFormat[index] & 0x0F];
    }
    return std::string("type\t") + kind + "\t" + GuidString(type.subtype) + "\t" + GuidString(type.formattype) +
           "\t" + std::to_string(type.bFixedSizeSamples) + "\t" + std::to_string(type.lSampleSize) + "\t" + bytes + "\n";
}

ComPtr<IBaseFilter> FilterOfClass(IGraphBuilder* graph, const CLSID& wanted) {
    for (ComPtr<IBaseFilter>& filter : Filters(graph)) {
        CLSID filterClass = {};
        if (SUCCEEDED(filter->GetClassID(&filterClass)) && filterClass == wanted) return filter;
    }
    return ComPtr<IBaseFilter>();
}

// The audio renderer's input type; else, when nothing renders the splitter's
// Audio pin, that pin's first offered type; empty when there is neither.
std::string AudioTypeLine(IGraphBuilder* graph) {
    for (ComPtr<IBaseFilter>& filter : Filters(graph)) {
        if (!IsAudioRenderer(filter.Get())) continue;
        AM_MEDIA_TYPE type = {};
        ComPtr<IPin> input = FirstPin(filter.Get(), PINDIR_INPUT);
        if (!input || FAILED(input->ConnectionMediaType(&type))) continue;
        std::string line = TypeLine("connected", type);
        FreeMediaType(type);
        return line;
    }
    ComPtr<IBaseFilter> splitter = FilterOfClass(graph, kExpectedSplitterClsid);
    ComPtr<IEnumPins> pins;
    if (!splitter || FAILED(splitter->EnumPins(pins.GetAddressOf()))) return "";
    IPin* pin = nullptr;
    std::string line;
    while (line.empty() && pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IEnumMediaTypes> types;
        AM_MEDIA_TYPE* type = nullptr;
        if (PinName(pin) == "Audio" && SUCCEEDED(pin->EnumMediaTypes(types.GetAddressOf())) &&
            types->Next(1, &type, nullptr) == S_OK) {
            line = TypeLine("offered", *type);
            DeleteMediaType(type);
        }
        pin->Release();
    }
    return line;
}

ULONGLONG Now() { return GetTickCount64(); }

// What the Sample Grabber before the audio renderer passes on: the bytes
// since the last Restart, and, once armed, the first silent buffer's arrival
// and time.
class PcmWatch : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = riid == IID_IUnknown || riid == IID_ISampleGrabberCB ? static_cast<ISampleGrabberCB*>(this) : nullptr;
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    // Outlives the graph: its references are not counted.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double time, IMediaSample* sample) override {
        BYTE* data = nullptr;
        const long length = sample != nullptr ? sample->GetActualDataLength() : 0;
        Bytes += length;
        if (length > 0 && FirstArrival == 0) FirstArrival = Now();
        if (Armed && SilenceArrival == 0 && length >= 2 && SUCCEEDED(sample->GetPointer(&data)) && data != nullptr) {
            long long magnitude = 0;
            const auto* samples = reinterpret_cast<const short*>(data);
            for (long index = 0; index < length / 2; ++index) magnitude += std::abs(static_cast<int>(samples[index]));
            if (magnitude / (length / 2) < kSilenceLevel) {
                SilenceTime = time;
                SilenceArrival = Now();
            }
        }
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return S_OK; }
    void Restart() {
        Bytes = 0;
        FirstArrival = 0;
    }
    std::atomic<long long> Bytes{0};
    std::atomic<ULONGLONG> FirstArrival{0};  // the first PCM since the last Restart
    std::atomic<bool> Armed{false};
    std::atomic<ULONGLONG> SilenceArrival{0};
    double SilenceTime = 0;  // written before SilenceArrival
};

// Puts the Sample Grabber between the audio renderer and what feeds it, on
// the same type; writes that type's bytes per sample frame. "" or the failure.
std::string InsertGrabber(IGraphBuilder* graph, PcmWatch* watch, ComPtr<IBaseFilter>* grabber, long* blockAlign) {
    ComPtr<IBaseFilter> renderer;
    for (ComPtr<IBaseFilter>& filter : Filters(graph)) {
        if (IsAudioRenderer(filter.Get())) renderer = filter;
    }
    if (!renderer) return "no-renderer";
    ComPtr<IPin> input = FirstPin(renderer.Get(), PINDIR_INPUT);
    ComPtr<IPin> feed;
    AM_MEDIA_TYPE type = {};
    if (!input || FAILED(input->ConnectedTo(feed.GetAddressOf())) || FAILED(input->ConnectionMediaType(&type)))
        return "unconnected";
    const auto* wave = type.cbFormat >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat) : nullptr;
    *blockAlign = wave != nullptr ? wave->nBlockAlign : 0;
    ComPtr<ISampleGrabber> control;
    HRESULT hr = CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(grabber->GetAddressOf()));
    if (SUCCEEDED(hr)) hr = (*grabber)->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(control.GetAddressOf()));
    if (SUCCEEDED(hr)) hr = control->SetMediaType(&type);
    if (SUCCEEDED(hr)) hr = control->SetCallback(watch, 0);
    if (SUCCEEDED(hr)) hr = graph->Disconnect(feed.Get());
    if (SUCCEEDED(hr)) hr = graph->Disconnect(input.Get());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(grabber->Get(), L"Sample Grabber");
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(feed.Get(), FirstPin(grabber->Get(), PINDIR_INPUT).Get(), &type);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(FirstPin(grabber->Get(), PINDIR_OUTPUT).Get(), input.Get(), &type);
    FreeMediaType(type);
    return SUCCEEDED(hr) ? "" : "grabber-refused " + Hex(hr);
}

std::string EventName(IMediaEvent* events, long limit) {
    long code = 0;
    if (FAILED(events->WaitForCompletion(limit, &code))) return "none";
    return code == EC_COMPLETE ? "complete" : code == EC_ERRORABORT ? "errorabort" : "event " + std::to_string(code);
}

// The audio stream of IAMStreamSelect other than the enabled one; -1 for none.
LONG OtherAudioStream(IAMStreamSelect* select) {
    DWORD count = 0;
    if (FAILED(select->Count(&count))) return -1;
    for (LONG index = 0; index < static_cast<LONG>(count); ++index) {
        DWORD flags = 0, group = 0;
        if (SUCCEEDED(select->Info(index, nullptr, &flags, nullptr, &group, nullptr, nullptr, nullptr)) &&
            group == kAudioGroup && flags == 0)
            return index;
    }
    return -1;
}

bool StreamEnabled(IAMStreamSelect* select, LONG index) {
    DWORD flags = 0;
    return SUCCEEDED(select->Info(index, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr)) &&
           (flags & AMSTREAMSELECTINFO_ENABLED) != 0;
}

// The graph played as a player does (see the file's head): its line.
std::string Play(IGraphBuilder* graph, const std::string& action) {
    PcmWatch watch;
    ComPtr<IBaseFilter> grabber;
    long blockAlign = 0;
    const std::string inserted = InsertGrabber(graph, &watch, &grabber, &blockAlign);
    if (!inserted.empty()) return "played\t" + action + "\t" + inserted + "\n";
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()))) ||
        FAILED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()))))
        return "played\t" + action + "\tno-control\n";
    LONGLONG duration = 0;
    seeking->GetDuration(&duration);
    const ULONGLONG started = Now();
    if (FAILED(control->Run())) return "played\t" + action + "\tno-run\n";
    LONGLONG start = 0;
    ULONGLONG restarted = started;  // the last seek, or the Run after a cycle
    std::string line;
    if (action == "seek") {
        for (int percent : {25, 50, 10}) {
            Sleep(kBetweenSeeksMilliseconds);
            start = duration * percent / 100;
            watch.Restart();
            restarted = Now();
            const HRESULT hr = seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            if (FAILED(hr)) line = "seek-refused " + Hex(hr);
        }
    } else if (action == "cycle") {
        // From a seek's target, which a cycle then restarts from.
        start = duration / 2;
        seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        Sleep(kBeforeCycleMilliseconds);
        control->Stop();
        seeking->GetCurrentPosition(&start);
        watch.Restart();
        restarted = Now();
        control->Pause();
        control->Run();
    } else if (action == "switch") {
        ComPtr<IBaseFilter> splitter = FilterOfClass(graph, kExpectedSplitterClsid);
        ComPtr<IAMStreamSelect> select;
        if (!splitter || FAILED(splitter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()))))
            return "switch\tno-stream-select\n";
        const LONG other = OtherAudioStream(select.Get());
        if (other < 0) return "switch\tno-other-audio-stream\n";
        Sleep(kBeforeSwitchMilliseconds);
        LONGLONG position = 0;
        seeking->GetCurrentPosition(&position);
        watch.Armed = true;
        const ULONGLONG enabled = Now();
        const HRESULT hr = select->Enable(other, AMSTREAMSELECTENABLE_ENABLE);
        long long infoMilliseconds = -1;
        while (Now() - enabled < kSwitchLimitMilliseconds && (infoMilliseconds < 0 || watch.SilenceArrival == 0)) {
            if (infoMilliseconds < 0 && StreamEnabled(select.Get(), other)) infoMilliseconds = static_cast<long long>(Now() - enabled);
            Sleep(1);
        }
        const ULONGLONG arrival = watch.SilenceArrival;
        const long long arrivalMilliseconds = arrival != 0 ? static_cast<long long>(arrival - enabled) : -1;
        const long long presentedMilliseconds =
            arrival != 0 ? static_cast<long long>(watch.SilenceTime * 1000.0) - position / 10000 : -1;
        line = "switch\t" + Hex(hr) + "\t" + std::to_string(infoMilliseconds) + "\t" + std::to_string(arrivalMilliseconds) +
               "\t" + std::to_string(presentedMilliseconds) + "\t" + EventName(events.Get(), kRunLimitMilliseconds) + "\n";
        control->Stop();
        return line;
    }
    if (!line.empty()) {
        control->Stop();
        return "played\t" + action + "\t" + line + "\n";
    }
    const std::string event = EventName(events.Get(), kRunLimitMilliseconds);
    const long long frames = blockAlign > 0 ? watch.Bytes / blockAlign : 0;
    const ULONGLONG first = watch.FirstArrival;
    const long long firstMilliseconds = first != 0 ? static_cast<long long>(first - restarted) : -1;
    line = "played\t" + action + "\t" + std::to_string(start) + "\t" + std::to_string(frames) + "\t" + event + "\t" +
           std::to_string(Now() - started) + "\t" + std::to_string(firstMilliseconds) + "\t" + std::to_string(duration) + "\n";
    control->Stop();
    return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const bool playing = argc == 4 && std::wstring(argv[2]) == L"--play";
    if (argc != 2 && !playing) {
        std::fprintf(stderr, "usage: quor-render-check FILE [--play seek|cycle|whole|switch]\n");
        return 2;
    }
    const std::string action = playing ? QuorHost::ToUtf8(argv[3]) : std::string();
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
        lines += AudioTypeLine(graph.Get());
        // Each step's line as soon as it is known: a run that hangs shows where.
        auto print = [](std::string* text) {
            std::fwrite(text->data(), 1, text->size(), stdout);
            std::fflush(stdout);
            text->clear();
        };
        print(&lines);
        if (SUCCEEDED(rendered) && playing) {
            lines = Play(graph.Get(), action);
            print(&lines);
        } else if (SUCCEEDED(rendered)) {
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
