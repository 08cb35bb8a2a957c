// quor-decoder-check [--grabber] FILE: the splitter's Video and Audio pins each
// connected to the system's decoder for their type, chosen by CLSID (Wine's
// MPEG Audio Decoder, MPEG Layer-3 Decoder, ACM Wrapper for MS ADPCM and IMA
// ADPCM, or AVI Decompressor), the
// decoder to a sink that counts and hashes what it receives, and the graph
// run to its end. One line per pin:
//   PIN DECODER INPUT-FORMAT OUTPUT-SUBTYPE UNITS BYTES MD5
// UNITS are PCM sample frames (bytes / nBlockAlign) for audio, pictures for
// video. An MP3 pin's line ends with whether the system's ACM codec would
// convert its format block to PCM ("acm ok" or "acm refused CODE"). A pin whose decoder does not connect prints "refused" and the
// step that failed, with its code. The comparison with ffmpeg is the
// calling script's. With --grabber the Audio pin goes instead straight to
// the system's Sample Grabber (no decoder between) and on to its Null
// Renderer, and the line counts what the grabber's callback saw of the
// splitter's own samples:
//   Audio Sample-Grabber INPUT-FORMAT SUBTYPE SAMPLES BYTES - EVENT
// with the graph's event (complete, errorabort, event N, or none). Exit
// status 0 when every line was printed.

#include <fcntl.h>
#include <io.h>

#include <windows.h>
#include <mmreg.h>
#include <msacm.h>
#include <qedit.h>

#include <cstdio>
#include <iterator>
#include <memory>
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
QUOR_INTERFACE_ID(ISampleGrabber, IID_ISampleGrabber);

namespace {

// Wine's decoders (and Windows' of the same names).
constexpr CLSID kMpegAudioDecoder = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
constexpr CLSID kMpegLayer3Decoder = {0x38BE3000, 0xDBF4, 0x11D0, {0x86, 0x0E, 0x00, 0xA0, 0x24, 0xCF, 0xEF, 0x6D}};
constexpr CLSID kAviDecompressor = {0xCF49D4E0, 0x1115, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr CLSID kAcmWrapper = {0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
constexpr CLSID kSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr DWORD kMpegAudioTag = 0x50;
constexpr DWORD kMpegLayer3Tag = 0x55;
// The A_MS/ACM codecs whose ACM decoders Wine has.
constexpr DWORD kMsAdpcmTag = 0x0002;
constexpr DWORD kImaAdpcmTag = 0x0011;
// How long a run may take before the check gives up.
constexpr long kRunLimitMilliseconds = 60000;

std::string Hex(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string GuidName(const GUID& guid) {
    if (guid == FORMAT_VideoInfo) return "FORMAT_VideoInfo";
    if (guid == FORMAT_VideoInfo2) return "FORMAT_VideoInfo2";
    if (guid == FORMAT_WaveFormatEx) return "FORMAT_WaveFormatEx";
    if (guid == MEDIASUBTYPE_PCM) return "PCM";
    if (guid == MEDIASUBTYPE_RGB24) return "RGB24";
    if (guid == MEDIASUBTYPE_RGB32) return "RGB32";
    if (guid == MEDIASUBTYPE_RGB555) return "RGB555";
    if (guid == MEDIASUBTYPE_RGB565) return "RGB565";
    if (guid == MEDIASUBTYPE_RGB8) return "RGB8";
    char text[48];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-...}", static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3);
    return text;
}

// The decoder for the pin's first offered type (with `grabber`, the Sample
// Grabber for an audio pin); false when the check has none.
bool DecoderFor(IPin* pin, bool grabber, CLSID* decoder, std::string* name) {
    ComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(pin->EnumMediaTypes(types.GetAddressOf())) || types->Next(1, &type, nullptr) != S_OK) return false;
    bool found = true;
    if (grabber) {
        found = type->majortype == MEDIATYPE_Audio;
        *decoder = kSampleGrabber;
        *name = "Sample-Grabber";
    } else if (type->majortype == MEDIATYPE_Audio && type->subtype.Data1 == kMpegAudioTag) {
        *decoder = kMpegAudioDecoder;
        *name = "MPEG-Audio-Decoder";
    } else if (type->majortype == MEDIATYPE_Audio && type->subtype.Data1 == kMpegLayer3Tag) {
        *decoder = kMpegLayer3Decoder;
        *name = "MPEG-Layer-3-Decoder";
    } else if (type->majortype == MEDIATYPE_Audio &&
               (type->subtype.Data1 == kMsAdpcmTag || type->subtype.Data1 == kImaAdpcmTag)) {
        *decoder = kAcmWrapper;
        *name = "ACM-Wrapper";
    } else if (type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo2) {
        *decoder = kAviDecompressor;
        *name = "AVI-Decompressor";
    } else {
        found = false;
    }
    DeleteMediaType(type);
    return found;
}

// Pictures in RGB, as renderers take them: MS Video 1 in its own RGB555,
// which it decodes to exactly as ffmpeg does; others in 32 or 24 bits (Wine's
// Cinepak codec writes past the end of 16-bit samples, UYVY and RGB555,
// the types the AVI Decompressor offers first).
const GUID* const kRgbPreference[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB565};
const GUID* const kMsVideo1Preference[] = {&MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};
constexpr DWORD kMsVideo1FourCcs[] = {MAKEFOURCC('C', 'R', 'A', 'M'), MAKEFOURCC('M', 'S', 'V', 'C'),
                                      MAKEFOURCC('c', 'r', 'a', 'm'), MAKEFOURCC('m', 's', 'v', 'c')};

// The decoder's output to the sink: video with its most preferred RGB type,
// else (audio) with its first. `input` is the decoder's input subtype.
HRESULT ConnectToSink(IGraphBuilder* graph, IPin* decoderOutput, CSinkFilter* sink, const GUID& input) {
    bool msVideo1 = false;
    for (DWORD fourcc : kMsVideo1FourCcs) msVideo1 = msVideo1 || input.Data1 == fourcc;
    std::vector<const GUID*> preference;
    if (msVideo1) {
        preference.assign(std::begin(kMsVideo1Preference), std::end(kMsVideo1Preference));
    } else {
        preference.assign(std::begin(kRgbPreference), std::end(kRgbPreference));
    }
    for (const GUID* wanted : preference) {
        ComPtr<IEnumMediaTypes> types;
        if (FAILED(decoderOutput->EnumMediaTypes(types.GetAddressOf()))) break;
        AM_MEDIA_TYPE* type = nullptr;
        while (types->Next(1, &type, nullptr) == S_OK) {
            const bool match = type->majortype == MEDIATYPE_Video && type->subtype == *wanted;
            const HRESULT hr = match ? graph->ConnectDirect(decoderOutput, sink->InputPin(), type) : E_FAIL;
            DeleteMediaType(type);
            if (SUCCEEDED(hr)) return hr;
        }
    }
    return graph->ConnectDirect(decoderOutput, sink->InputPin(), nullptr);
}

// Connects the pin to the decoder with each type the pin offers in turn, as
// a player tries them, until the decoder's output connects to the sink too.
// Empty when it did, else the last step that failed with its code.
std::string ConnectThrough(IGraphBuilder* graph, IPin* output, IBaseFilter* decoder, CSinkFilter* sink) {
    ComPtr<IPin> decoderInput = FirstPin(decoder, PINDIR_INPUT);
    ComPtr<IEnumMediaTypes> types;
    if (!decoderInput || FAILED(output->EnumMediaTypes(types.GetAddressOf()))) return "no-pins";
    std::string failure = "no-types";
    AM_MEDIA_TYPE* type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK) {
        HRESULT hr = graph->ConnectDirect(output, decoderInput.Get(), type);
        const std::string format = GuidName(type->formattype);
        const GUID subtype = type->subtype;
        DeleteMediaType(type);
        if (FAILED(hr)) {
            failure = "decoder-refused-" + format + " " + Hex(hr);
            continue;
        }
        // The decoder's output pin may only exist, or only know its types, once its input is connected.
        ComPtr<IPin> decoderOutput = FirstPin(decoder, PINDIR_OUTPUT);
        if (decoderOutput && SUCCEEDED(hr = ConnectToSink(graph, decoderOutput.Get(), sink, subtype))) return "";
        failure = "no-output-from-" + format + " " + Hex(hr);
        graph->Disconnect(output);
        graph->Disconnect(decoderInput.Get());
    }
    return failure;
}

// Asks the ACM whether a codec converts the pin's first format to 16-bit PCM.
std::string AcmVerdict(IPin* pin) {
    ComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(pin->EnumMediaTypes(types.GetAddressOf())) || types->Next(1, &type, nullptr) != S_OK) return "acm no-type";
    std::string verdict = "acm no-wave-format";
    if (type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= sizeof(WAVEFORMATEX)) {
        auto* source = reinterpret_cast<WAVEFORMATEX*>(type->pbFormat);
        constexpr WORD kPcmBits = 16;
        WAVEFORMATEX pcm = {};
        pcm.wFormatTag = WAVE_FORMAT_PCM;
        pcm.nChannels = source->nChannels;
        pcm.nSamplesPerSec = source->nSamplesPerSec;
        pcm.wBitsPerSample = kPcmBits;
        pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * kPcmBits / 8);
        pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
        const MMRESULT result = acmStreamOpen(nullptr, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY);
        verdict = result == 0 ? "acm ok" : "acm refused " + std::to_string(result);
    }
    DeleteMediaType(type);
    return verdict;
}

// Counts the samples a Sample Grabber passes on (ISampleGrabber::SetCallback, SampleCB).
class GrabberCounter : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *object = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the check's graph: no counting of references.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        InterlockedIncrement(&Samples);
        InterlockedExchangeAdd(&Bytes, sample != nullptr ? sample->GetActualDataLength() : 0);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return S_OK; }
    LONG Samples = 0;
    LONG Bytes = 0;
};

// The pin straight to the Sample Grabber, and the grabber to a Null Renderer.
std::string ConnectGrabber(IGraphBuilder* graph, IPin* output, IBaseFilter* grabber, GrabberCounter* counter) {
    ComPtr<ISampleGrabber> control;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(control.GetAddressOf()));
    if (FAILED(hr) || FAILED(hr = control->SetCallback(counter, 0))) return "no-callback " + Hex(hr);
    if (FAILED(hr = graph->ConnectDirect(output, FirstPin(grabber, PINDIR_INPUT).Get(), nullptr)))
        return "grabber-refused " + Hex(hr);
    if (FAILED(hr = CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(renderer.GetAddressOf()))) ||
        FAILED(hr = graph->AddFilter(renderer.Get(), L"Null Renderer")) ||
        FAILED(hr = graph->ConnectDirect(FirstPin(grabber, PINDIR_OUTPUT).Get(), FirstPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr)))
        return "no-renderer " + Hex(hr);
    return "";
}

struct Branch {
    std::string Pin;
    std::string Decoder;
    std::string Failure;  // empty when connected
    std::string Acm;      // MP3 pins only
    CSinkFilter* Sink = nullptr;
    GrabberCounter* Counter = nullptr;  // the grabber's branch
    ComPtr<IPin> DecoderInput;
    ComPtr<IPin> SinkInput;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const bool grabber = argc == 3 && std::wstring(argv[1]) == L"--grabber";
    if (argc != 2 && !grabber) {
        std::fprintf(stderr, "usage: quor-decoder-check [--grabber] FILE\n");
        return 2;
    }
    const wchar_t* fileName = argv[argc - 1];
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int status = 0;
    {
        // The grabbers' callbacks outlive the graph, which is released before them.
        std::vector<std::unique_ptr<GrabberCounter>> counters;
        ComPtr<IGraphBuilder> graph;
        ComPtr<IBaseFilter> source;
        ComPtr<IBaseFilter> splitter;
        ComPtr<IFileSourceFilter> file;
        AM_MEDIA_TYPE stream = {};
        stream.majortype = MEDIATYPE_Stream;
        stream.bFixedSizeSamples = TRUE;
        stream.lSampleSize = 1;
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(graph.GetAddressOf()))) ||
            FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(source.GetAddressOf()))) ||
            FAILED(source.As(&file)) || FAILED(graph->AddFilter(source.Get(), L"File Source")) ||
            FAILED(file->Load(fileName, &stream)) ||
            FAILED(CoCreateInstance(kExpectedSplitterClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(splitter.GetAddressOf()))) ||
            FAILED(graph->AddFilter(splitter.Get(), kExpectedSplitterName)) ||
            FAILED(graph->ConnectDirect(FirstPin(source.Get(), PINDIR_OUTPUT).Get(), FirstPin(splitter.Get(), PINDIR_INPUT).Get(), nullptr))) {
            std::fprintf(stderr, "quor-decoder-check: the graph of the file cannot be built (is the DLL registered?)\n");
            CoUninitialize();
            return 1;
        }

        std::vector<Branch> branches;
        ComPtr<IEnumPins> pins;
        splitter->EnumPins(pins.GetAddressOf());
        std::vector<ComPtr<IPin>> outputs;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            pin->QueryDirection(&direction);
            if (direction == PINDIR_OUTPUT) outputs.emplace_back(pin);
            pin->Release();
        }
        for (ComPtr<IPin>& output : outputs) {
            Branch branch;
            branch.Pin = PinName(output.Get());
            CLSID decoderClass = {};
            if (!DecoderFor(output.Get(), grabber, &decoderClass, &branch.Decoder)) continue;  // subtitles, codecs without one
            if (decoderClass == kMpegLayer3Decoder) branch.Acm = "\t" + AcmVerdict(output.Get());
            ComPtr<IBaseFilter> decoder;
            HRESULT hr = CoCreateInstance(decoderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                          reinterpret_cast<void**>(decoder.GetAddressOf()));
            if (FAILED(hr)) {
                branch.Failure = "no-decoder " + Hex(hr);
            } else if (FAILED(hr = graph->AddFilter(decoder.Get(), nullptr))) {
                branch.Failure = "decoder-not-added " + Hex(hr);
            } else if (grabber) {
                counters.push_back(std::make_unique<GrabberCounter>());
                branch.Counter = counters.back().get();
                branch.DecoderInput = FirstPin(decoder.Get(), PINDIR_INPUT);
                branch.Failure = ConnectGrabber(graph.Get(), output.Get(), decoder.Get(), branch.Counter);
            } else {
                HRESULT made = S_OK;
                branch.Sink = new CSinkFilter(nullptr, &made, SinkMode::Drop);
                branch.Sink->NonDelegatingAddRef();
                branch.DecoderInput = FirstPin(decoder.Get(), PINDIR_INPUT);
                graph->AddFilter(branch.Sink, L"Counting sink");
                branch.Failure = ConnectThrough(graph.Get(), output.Get(), decoder.Get(), branch.Sink);
            }
            branches.push_back(std::move(branch));
        }

        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph.As(&control);
        graph.As(&events);
        long code = 0;
        std::string event = "none";
        if (FAILED(control->Run()) || FAILED(events->WaitForCompletion(kRunLimitMilliseconds, &code))) status = 1;
        if (code == EC_COMPLETE) {
            event = "complete";
        } else if (code == EC_ERRORABORT) {
            event = "errorabort";
        } else if (code != 0) {
            event = "event " + std::to_string(code);
        }
        control->Stop();

        for (Branch& branch : branches) {
            if (!branch.Failure.empty()) {
                std::printf("%s\t%s\trefused\t%s%s\n", branch.Pin.c_str(), branch.Decoder.c_str(), branch.Failure.c_str(),
                            branch.Acm.c_str());
                continue;
            }
            if (branch.Counter != nullptr) {
                AM_MEDIA_TYPE input = {};
                branch.DecoderInput->ConnectionMediaType(&input);
                std::printf("%s\t%s\t%s\t%s\t%ld\t%ld\t-\t%s\n", branch.Pin.c_str(), branch.Decoder.c_str(),
                            GuidName(input.formattype).c_str(), GuidName(input.subtype).c_str(),
                            static_cast<long>(branch.Counter->Samples), static_cast<long>(branch.Counter->Bytes),
                            event.c_str());
                FreeMediaType(input);
                continue;
            }
            AM_MEDIA_TYPE input = {};
            AM_MEDIA_TYPE output = {};
            branch.DecoderInput->ConnectionMediaType(&input);
            branch.Sink->InputPin()->ConnectionMediaType(&output);
            LONGLONG units = branch.Sink->SampleCount();
            if (output.majortype == MEDIATYPE_Audio && output.cbFormat >= sizeof(WAVEFORMATEX)) {
                const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(output.pbFormat);
                units = wave->nBlockAlign > 0 ? branch.Sink->TotalBytes() / wave->nBlockAlign : 0;
            }
            std::printf("%s\t%s\t%s\t%s\t%lld\t%lld\t%s%s\n", branch.Pin.c_str(), branch.Decoder.c_str(),
                        GuidName(input.formattype).c_str(), GuidName(output.subtype).c_str(), units,
                        branch.Sink->TotalBytes(), branch.Sink->StreamMd5().c_str(), branch.Acm.c_str());
            FreeMediaType(input);
            FreeMediaType(output);
        }
        for (Branch& branch : branches) {
            if (branch.Sink != nullptr) {
                graph->RemoveFilter(branch.Sink);
                branch.Sink->NonDelegatingRelease();
            }
        }
    }
    CoUninitialize();
    return status;
}
